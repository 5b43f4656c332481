/*
 * Builds one log line as a single string: the time, the padded level name, the target with a
 * colon, the message and a newline. With colours on, ANSI codes are wrapped around the time, the
 * level and the target. The time is written by hand into a fixed 27-character template from chrono
 * calendar types.
 */
#include "core/log/line.h"

#include <array>

namespace mervak::log {
namespace {

// Each name is padded to five characters so messages line up. Both arrays are indexed by Level's
// value, so their order must follow Level.
constexpr std::array<std::string_view, 5> kLevelNames = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::array<std::string_view, 5> kLevelColours = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                                           "\x1b[31m"};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

constexpr std::string_view kUnknownTime = "<unknown time>";
// Four digits of year, then five two-digit fields, six digits of fraction, six separators and "Z":
// 4 + 10 + 6 + 6 + 1 = 27.
constexpr std::size_t kTimeLength = 27;  // 2024-05-01T09:30:00.123456Z
// This keeps the fallback within the space that format_line reserves for the time.
static_assert(kUnknownTime.size() <= kTimeLength);

// Fills exactly `count` places from the right, leaving leading zeros; value 7 with count 2 gives
// "07".
void put_digits(char* at, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Civil date from the time's day count: pure arithmetic, unlike gmtime_r,
// which takes the C library's time-zone lock on every call.
void append_time(std::string& out, Time time) {
    using namespace std::chrono;
    // floor rather than truncation puts times before the epoch into the earlier day, so time - day
    // stays within one day.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const int y = static_cast<int>(date.year());
    if (y < 0 || y > 9999) {
        out += kUnknownTime;
        return;
    }
    const hh_mm_ss clock{time - day};
    // The template already holds every separator; put_digits overwrites the digit fields at
    // offsets 0, 5, 8, 11, 14, 17 and 20.
    char text[kTimeLength + 1] = "0000-00-00T00:00:00.000000Z";
    put_digits(text, static_cast<unsigned>(y), 4);
    put_digits(text + 5, static_cast<unsigned>(date.month()), 2);
    put_digits(text + 8, static_cast<unsigned>(date.day()), 2);
    put_digits(text + 11, static_cast<unsigned>(clock.hours().count()), 2);
    put_digits(text + 14, static_cast<unsigned>(clock.minutes().count()), 2);
    put_digits(text + 17, static_cast<unsigned>(clock.seconds().count()), 2);
    // Time has microsecond precision, so the subseconds are microseconds and always fit in six
    // digits.
    put_digits(text + 20, static_cast<unsigned>(clock.subseconds().count()), 6);
    out.append(text, kTimeLength);
}

}  // namespace

std::string format_line(Time time, Level level, std::string_view target, std::string_view message,
                        bool colours) {
    const auto index = static_cast<std::size_t>(level);
    std::string out;
    // One allocation per line: the line is built on the caller's thread.
    out.reserve(kTimeLength + 7 + target.size() + 2 + message.size() + 1 + (colours ? 30 : 0));
    if (colours) out += kDim;
    append_time(out, time);
    if (colours) out += kReset;
    out += ' ';
    if (colours) out += kLevelColours[index];
    out += kLevelNames[index];
    if (colours) out += kReset;
    out += ' ';
    if (colours) out += kDim;
    out += target;
    out += ':';
    if (colours) out += kReset;
    out += ' ';
    out += message;
    out += '\n';
    return out;
}

}  // namespace mervak::log
