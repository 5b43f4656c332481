// Showing a file or folder to the user in the desktop's file manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mervak::webview {

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems)
// to show `path` selected in its folder. When no file manager answers, opens
// the containing folder with its default handler instead. Returns nothing
// on success, else the failure's text.
std::optional<std::string> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace mervak::webview
