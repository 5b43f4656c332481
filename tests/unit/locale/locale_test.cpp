// What the launcher writes and reads is the same, byte for byte, under the
// Turkish locale of its users (decimal comma, dotless i) as under C: GTK's
// start-up takes the process locale from the environment, so every
// conversion between numbers and text, and every letter-case test, must
// ignore it.
#include <chrono>
#include <clocale>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/api/http_client.h"
#include "core/api/records.h"
#include "core/api/strict_json.h"
#include "core/downloads/torrent_status.h"
#include "core/error/error_payload.h"
#include "core/log/line.h"
#include "core/settings/settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mervak {
namespace {

// The test needs this locale installed; in_locale records a failure when it cannot be set.
constexpr const char* kTurkish = "tr_TR.UTF-8";

// The C library's and the C++ library's locale both, for one call.
std::string in_locale(const char* name, const std::function<std::string()>& make) {
    // setlocale returns null for a locale that is not available; the case then fails and yields an
    // empty string.
    if (std::setlocale(LC_ALL, name) == nullptr) {
        ADD_FAILURE() << name << " cannot be set: run the program through scripts/with-locale";
        return {};
    }
    // Both the C library locale and the C++ global locale are set, so conversions that follow
    // either one are exercised; both are put back to classic/"C" afterwards so later tests run
    // unchanged.
    std::locale::global(std::locale(name));
    std::string made = make();
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    return made;
}

std::string status_records() {
    const DownloadEntry entry{"Kale Savaşı", "/oyunlar/Kale Savaşı", 42, nullptr};
    std::string out;
    // The fractions 1/3, 1/2000 and 9995/10000 and the rates 1.5 and 0.1 all need decimals, which
    // would show a comma if formatting followed the Turkish locale.
    for (const auto& [progress, total] : {std::pair{1, 3}, {1, 2000}, {9995, 10000}}) {
        EngineStatistics stats;
        stats.state = EngineState::Live;
        stats.progress_bytes = progress;
        stats.total_bytes = total;
        stats.download_mbps = 1.5;
        stats.upload_mbps = 0.1;
        out += build_status(7, entry, stats).serialize().dump() + "\n";
    }
    return out;
}

std::string settings_file(const std::filesystem::path& home) {
    test::ScopedEnv env;
    // The computer name begins with a dotted capital İ, a letter that the Turkish locale pairs
    // differently in case conversion.
    env.set("XDG_CONFIG_HOME", (home / "config").string()).set("COMPUTERNAME", "İSTANBUL-PC");
    std::filesystem::create_directories(home / "config/MERVAK");
    test::write_file(home / "config/MERVAK/ayarlar.json",
                     R"j({"server": "https://oyun.example", "download_dir": "/home/ayşe/İndirilenler",)j"
                     R"j( "device_id": "0123456789abcdef0123456789abcdef", "device_name": "PC (Linux)",)j"
                     R"j( "upload_limit_kb": 250, "keep_seeding": false})j");
    Settings settings = Settings::load();
    const auto read = settings_record(settings)->dump();
    // The result joins the record read after loading with the bytes of the saved file, so both
    // reading and writing are compared; "not saved" stands for a failed save.
    if (!Settings::save(settings)) return "not saved";
    return read + "\n" + test::read_file(home / "config/MERVAK/ayarlar.json");
}

std::string log_lines() {
    using namespace std::chrono;
    // A fixed time with microseconds, so the fractional seconds are part of the compared line.
    const log::Time time{sys_days{year{2024} / 5 / 1} + hours{9} + microseconds{123456}};
    return log::format_line(time, log::Level::Info, "mervak_core",
                            fmt::format("indirme yüzde {} hız {} MB/sn", percent_of(1, 3), 1.5));
}

std::string api_bodies() {
    std::string out = login_code_body("KOD", "DURUM", "DOĞRULAMA").dump() + "\n";
    // The uppercase "ILIK" and the display name "Işık" exercise case mapping of I, the letter the
    // Turkish locale treats differently.
    auto user = read_record<User>(
        R"({"id": 1, "username": "ILIK", "display_name": "Işık", "email": "i@x", "role": "üye", "avatar": null})");
    out += user ? to_page_json(*user).dump() : user.error();
    out += "\n";
    // Decimals, an exponent, an out-of-range number and an array; either describe() or the error
    // text is compared.
    for (const char* text : {"1.5", "-2.5e-3", "1e400", "[1.25, 3]"}) {
        auto value = parse_json_strict(text);
        out += value ? value->describe() : value.error();
        out += "\n";
    }
    out += nlohmann::json::parse("[1.5, -2.5e-3, 1e20]").dump() + "\n";
    out += error_payload(CoreError::rate_limited(2)).dump() + "\n";
    return out;
}

// Header names are ASCII and compared without regard to case: "I" and "i"
// are one letter however the locale pairs them.
std::string header_lookup() {
    HttpRequest request;
    request.headers = {"AUTHORIZATION: Bearer x", "content-type: application/json"};
    std::string out;
    for (const char* name : {"Authorization", "Content-Type", "X-Mervak-App"}) {
        out += fmt::format("{}={} ", name, request.has_header(name));
    }
    return out;
}

TEST(Locale, WrittenAndReadTheSameUnderTurkishAsUnderC) {
    test::TempDir home;
    const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
        {"status records", status_records}, {"settings file", [&] { return settings_file(home.path()); }},
        {"log lines", log_lines},           {"API bodies", api_bodies},
        {"header lookup", header_lookup},
    };
    // Confirms the switch took effect: under tr_TR the decimal point is a comma, so "." would mean
    // the comparisons prove nothing.
    ASSERT_NE(in_locale(kTurkish, [] { return std::string(std::localeconv()->decimal_point); }), ".")
        << "the Turkish locale was not loaded";
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        // Each case runs under C first and then under Turkish; settings_file writes the same
        // starting file each time, so both runs read the same input from the shared home.
        const std::string in_c = in_locale("C", make);
        EXPECT_EQ(in_locale(kTurkish, make), in_c);
    }
}

}  // namespace
}  // namespace mervak
