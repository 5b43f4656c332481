// The validator every server address passes, whether a user or the
// settings file gives it.
#pragma once

#include <string_view>

#include "core/error/error.h"
#include "core/url/url.h"

namespace mervak {

// The parsed absolute URL of a server address, or BadServer with a reason.
Result<Url> normalize_server(std::string_view input);

}  // namespace mervak
