// Settings: the launcher's one persisted record ("ayarlar.json" in the
// config folder) and its defaults. The device identity and the validators of
// the server address and the download folder have headers of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error/error.h"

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
    // Writes the whole record to settings_path(), through a copy of fixed
    // name (core/settings/replace_file.h); waits for a save of another
    // launcher process on this profile.
    static Status save(const Settings& settings);
    // Removes the copy a save cut short left beside the file, never that of
    // a save under way in another process; called once at start-up, before
    // the first save.
    static void discard_unfinished_save();

    bool operator==(const Settings&) const = default;
};

// The record as JSON, keys in declared order (the file's form and the page's
// `settings` answer), or nothing when a text is not valid UTF-8.
std::optional<nlohmann::ordered_json> settings_record(const Settings& settings);

// "<XDG config home>/MERVAK" and its "ayarlar.json"; neither creates anything.
std::filesystem::path config_dir();
std::filesystem::path settings_path();

}  // namespace mervak
