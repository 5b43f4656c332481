// The validator every download folder passes, whether a user or the
// settings file gives it.
#pragma once

#include <filesystem>

#include "core/error/error.h"

namespace mervak {

// The folder, created and proven writable, or BadPath with a reason.
Result<std::filesystem::path> validate_download_dir(const std::filesystem::path& dir);

// The same check, answered with the folder the system resolved `dir` to
// when the check created it: absolute, with links and ".." followed as the
// system follows them. The check probes this folder, and the download
// manager downloads into it and keeps and compares its folders in this
// spelling.
Result<std::filesystem::path> resolve_download_dir(const std::filesystem::path& dir);

// The folder `dir` names, in one spelling: taken against the working folder
// when relative, "." and ".." resolved, repeated and trailing "/" dropped.
// Only the text is worked; links are not followed. The folder checks judge
// this spelling too, and the download manager brings the engine's save
// paths into it.
std::filesystem::path absolute_folder(const std::filesystem::path& dir);

// How a startup or system folder must appear in a path to refuse it. A
// folder the user picks is refused wherever the listed text appears in it
// (a folder named "binaries" too). A game's folder is named after its
// title, which nobody picks: it is refused only where the listed folder is
// named by whole names (a game titled "autostart" under ~/.config), so a
// title such as "Binary Land" still downloads.
enum class FolderMatch { Anywhere, WholeNames };

// The refusals alone, creating nothing: BadPath for a text holding a NUL, a
// startup or system folder and a drive root, judged on the text as given and
// on the absolute folder it names; success otherwise. A download's own folder
// under an accepted download folder passes it, with WholeNames, before the
// download starts.
Status check_folder_refusals(const std::filesystem::path& dir, FolderMatch match);

}  // namespace mervak
