// The JSON error object a page receives for a CoreError.
#pragma once

#include <nlohmann/json.hpp>

#include "core/error/error.h"

namespace mervak {

// Exactly the keys code, download_url (null unless UpdateRequired names an
// address) and message, written in that (sorted) order.
nlohmann::json error_payload(CoreError error);

}  // namespace mervak
