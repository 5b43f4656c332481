// The validator every download folder passes, whether a user or the
// settings file gives it.
#pragma once

#include <filesystem>

#include "core/error/error.h"

namespace mervak {

// The folder, created and proven writable, or BadPath with a reason.
Result<std::filesystem::path> validate_download_dir(const std::filesystem::path& dir);

}  // namespace mervak
