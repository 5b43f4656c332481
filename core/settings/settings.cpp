/*
 * Reads and writes the launcher's settings record. load refuses the whole file unless it is valid
 * UTF-8 and strict JSON holding all six fields with the right types; any refusal falls back to
 * fresh defaults. After a file is accepted, only the server address and the device id are
 * repaired. save builds the record through settings_record, which refuses invalid UTF-8, creates
 * the config folder, and hands the indented JSON to replace_file.
 */
#include "core/settings/settings.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/utf8.h"
#include "core/base/version.h"
#include "core/settings/device_identity.h"
#include "core/settings/replace_file.h"
#include "core/settings/server_address.h"
#include "platform/paths.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only badbit is tested, because reaching the end of the file is the normal way out; a read
    // that fails partway yields nullopt rather than a half-read text.
    if (in.bad()) return std::nullopt;
    return text;
}

// The parsed root object, or nullopt for anything the strict reader refuses:
// a byte-order mark, a syntax error, text after the value, a key given twice.
std::optional<json> parse_strict(const std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the parser would skip it
    std::set<std::string> keys;
    bool duplicate = false;
    // Only keys at depth 1, the root object's own, are tracked, so a key repeated inside a nested
    // value is allowed; returning true keeps every parsed value.
    const json::parser_callback_t check_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 &&
            !keys.insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        return true;
    };
    json root = json::parse(text, check_keys, /*allow_exceptions=*/false);
    // With exceptions off, a parse error shows as a discarded value; a valid array or number at
    // the root is refused too.
    if (root.is_discarded() || duplicate || !root.is_object()) return std::nullopt;
    return root;
}

std::optional<std::string> string_at(const json& root, const char* key) {
    const auto it = root.find(key);
    if (it == root.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint32_t> u32_at(const json& root, const char* key) {
    const auto it = root.find(key);
    if (it == root.end()) return std::nullopt;
    // Accepts 0 to 4294967295 stored as unsigned; negative numbers, larger values and floats such
    // as 5.0 give nullopt.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= UINT32_MAX) {
        return static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    if (it->is_number_integer() && it->get<std::int64_t>() == 0) return 0;  // written as -0
    return std::nullopt;
}

std::optional<bool> bool_at(const json& root, const char* key) {
    const auto it = root.find(key);
    if (it == root.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<Settings> parse_record(const std::string& text) {
    const auto root = parse_strict(text);
    if (!root) return std::nullopt;
    auto server = string_at(*root, "server");
    auto download_dir = string_at(*root, "download_dir");
    auto device_id = string_at(*root, "device_id");
    auto device_name = string_at(*root, "device_name");
    const auto upload_limit_kb = u32_at(*root, "upload_limit_kb");
    const auto keep_seeding = bool_at(*root, "keep_seeding");
    // One missing or mistyped field rejects the whole record, so load then uses defaults for every
    // field, not just that one.
    if (!server || !download_dir || !device_id || !device_name || !upload_limit_kb || !keep_seeding) {
        return std::nullopt;
    }
    return Settings{std::move(*server),    fs::path(std::move(*download_dir)),
                    std::move(*device_id), std::move(*device_name),
                    *upload_limit_kb,      *keep_seeding};
}

// A stored id is kept when it has at least eight ASCII letters or digits; the 32 hex digits of
// new_device_id pass.
bool is_device_id(const std::string& id) {
    if (id.size() < 8) return false;
    for (const char c : id) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

std::optional<std::string> serialise(const Settings& s) {
    const auto record = settings_record(s);
    if (!record) return std::nullopt;
    // The UTF-8 check in settings_record keeps dump from meeting invalid text, which it would
    // otherwise reject by throwing.
    return record->dump(2);
}

}  // namespace

std::optional<nlohmann::ordered_json> settings_record(const Settings& s) {
    const std::string download_dir = s.download_dir.string();
    // download_dir is checked through the same string form that is written.
    for (const std::string* text : {&s.server, &download_dir, &s.device_id, &s.device_name}) {
        if (!utf8::is_valid(*text)) return std::nullopt;
    }
    nlohmann::ordered_json record;
    record["server"] = s.server;
    record["download_dir"] = download_dir;
    record["device_id"] = s.device_id;
    record["device_name"] = s.device_name;
    record["upload_limit_kb"] = s.upload_limit_kb;
    record["keep_seeding"] = s.keep_seeding;
    return record;
}

std::filesystem::path config_dir() {
    return platform::user_config_dir() / "MERVAK";
}

std::filesystem::path settings_path() {
    return config_dir() / "ayarlar.json";
}

Settings Settings::defaults() {
    // When the downloads folder is unknown, falls back to the home folder, then to the working
    // folder.
    const fs::path downloads = platform::user_downloads_dir().value_or(platform::home_dir().value_or("."));
    return Settings{
        kDefaultServerUrl, downloads / "MERVAK Oyunlar", new_device_id(), mervak::device_name(), 0, true};
}

Settings Settings::load() {
    const auto text = read_file(settings_path());
    // Invalid UTF-8 anywhere in the file means defaults, a new device id included.
    if (!text || !utf8::is_valid(*text)) return defaults();
    auto settings = parse_record(*text);
    if (!settings) return defaults();
    // A stored address that fails validation is replaced by the default while the other fields
    // stay; a valid one is kept as written, not in its normalised form.
    if (!normalize_server(settings->server)) {
        settings->server = kDefaultServerUrl;
    }
    if (!is_device_id(settings->device_id)) {
        settings->device_id = new_device_id();
    }
    return std::move(*settings);
}

Status Settings::save(const Settings& settings) {
    std::error_code ec;
    // The folder must exist before replace_file creates its copy beside the file.
    fs::create_directories(config_dir(), ec);
    if (ec) return CoreError::bad_path(ec.message());
    const auto bytes = serialise(settings);
    // serialise fails only when a text is not valid UTF-8.
    if (!bytes) return CoreError::bad_response();
    return replace_file(settings_path(), *bytes);
}

void Settings::discard_unfinished_save() {
    discard_unfinished_copy(settings_path());
}

}  // namespace mervak
