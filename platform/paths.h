// Folders of the desktop: the Linux forms of the user's known folders.
#pragma once

#include <filesystem>
#include <optional>

namespace mervak::platform {

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path user_config_dir();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path user_data_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path user_cache_dir();
// The XDG Downloads folder, when one is configured.
std::optional<std::filesystem::path> user_downloads_dir();
// The home folder, when known.
std::optional<std::filesystem::path> home_dir();
// The system host name, when it can be read.
std::optional<std::string> system_host_name();

}  // namespace mervak::platform
