// Folders of the desktop: the Linux forms of the user's known folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mervak::platform {

// Each reads the environment afresh on every call. Without a home folder
// the base folders are ".".

// $XDG_CONFIG_HOME (when absolute), else ~/.config.
std::filesystem::path user_config_dir();
// $XDG_DATA_HOME (when absolute), else ~/.local/share.
std::filesystem::path user_data_dir();
// $XDG_CACHE_HOME (when absolute), else ~/.cache.
std::filesystem::path user_cache_dir();
// The XDG Downloads folder (XDG_DOWNLOAD_DIR in the config folder's
// user-dirs.dirs), when one is configured.
std::optional<std::filesystem::path> user_downloads_dir();
// $HOME when not empty, else the account's home folder, when known.
std::optional<std::filesystem::path> home_dir();
// The system host name, when it can be read.
std::optional<std::string> system_host_name();

}  // namespace mervak::platform
