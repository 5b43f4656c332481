// Settings: the launcher's one persisted record ("ayarlar.json" in the
// config folder), its defaults, the device identity, and the two validators
// applied to every server address and download folder a user or a file gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "core/url.h"

namespace mervak {

struct Settings {
    std::string server;
    std::filesystem::path download_dir;
    std::string device_id;
    std::string device_name;
    std::uint32_t upload_limit_kb = 0;
    bool keep_seeding = true;

    // Fresh defaults: reads the folders and the environment each time and
    // makes a new device id each time.
    static Settings defaults();
    // The settings to start with: never fails, never writes.
    static Settings load();
    // Writes the whole record to settings_path().
    static Status save(const Settings& settings);

    bool operator==(const Settings&) const = default;
};

// A new device id: a random UUID version 4 as 32 lower-case hex digits.
std::string new_device_id();

// "<XDG config home>/MERVAK" and its "ayarlar.json"; neither creates anything.
std::filesystem::path config_dir();
std::filesystem::path settings_path();

// The parsed absolute URL of a server address, or BadServer with a reason.
Result<Url> normalize_server(std::string_view input);

// The folder, created and proven writable, or BadPath with a reason.
Result<std::filesystem::path> validate_download_dir(const std::filesystem::path& dir);

}  // namespace mervak
