// The validator every download folder passes, whether a user or the
// settings file gives it.
#pragma once

#include <filesystem>

#include "core/error/error.h"

namespace mervak {

// The folder, created and proven writable, or BadPath with a reason.
Result<std::filesystem::path> validate_download_dir(const std::filesystem::path& dir);

// The refusals alone, creating nothing: BadPath for a text holding a NUL, a
// startup or system folder and a drive root, judged on the text as given and
// on the absolute folder it names; success otherwise. A download's own folder
// under an accepted download folder passes it before the download starts.
Status check_folder_refusals(const std::filesystem::path& dir);

}  // namespace mervak
