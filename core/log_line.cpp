/*
 * Builds the same log line through an fmt memory buffer, and format_time gives the timestamp
 * alone. Both go through append_time, so a line's time and format_time's result always match.
 */
#include "core/log_line.h"

#include <fmt/format.h>

#include <array>

namespace mervak::log {
namespace {

// The names are padded to five characters and indexed by Level's value.
constexpr std::array<std::string_view, 5> kLevelNames = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::array<std::string_view, 5> kLevelColours = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                                           "\x1b[31m"};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// Civil date from the time's day count: pure arithmetic, unlike gmtime_r,
// which takes the C library's time-zone lock on every call.
void append_time(fmt::memory_buffer& out, Time time) {
    using namespace std::chrono;
    // floor keeps times before the epoch in the earlier day, so the time of day is never negative.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const int y = static_cast<int>(date.year());
    // Years outside 0 to 9999 have no four-digit form.
    if (y < 0 || y > 9999) {
        fmt::format_to(std::back_inserter(out), "<unknown time>");
        return;
    }
    const hh_mm_ss clock{time - day};
    // The widths pad with zeros: 9 hours and 5 minutes give "09:05", and 42 microseconds give
    // "000042".
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", y,
                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                   clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                   clock.subseconds().count());
}

}  // namespace

std::string format_time(Time time) {
    fmt::memory_buffer out;
    append_time(out, time);
    return fmt::to_string(out);
}

std::string format_line(Time time, Level level, std::string_view target, std::string_view message,
                        bool colours) {
    const auto index = static_cast<std::size_t>(level);
    fmt::memory_buffer out;
    // This copies bytes without formatting, so braces inside a target or message come out
    // unchanged.
    const auto append = [&](std::string_view s) { out.append(s.data(), s.data() + s.size()); };
    if (colours) append(kDim);
    append_time(out, time);
    if (colours) append(kReset);
    append(" ");
    if (colours) append(kLevelColours[index]);
    append(kLevelNames[index]);
    if (colours) append(kReset);
    append(" ");
    if (colours) append(kDim);
    append(target);
    append(":");
    if (colours) append(kReset);
    append(" ");
    append(message);
    append("\n");
    return fmt::to_string(out);
}

}  // namespace mervak::log
