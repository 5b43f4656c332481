/*
 * Checks the exact text of a formatted log line: a UTC time with six fractional digits, the level
 * right-aligned to five characters, the target, a colon, the message and one closing newline. A
 * time whose year has no four-digit form prints a placeholder instead of a time. The coloured form
 * must become the plain form once its escape codes are removed.
 */
#include "core/log/line.h"

#include <regex>

#include <gtest/gtest.h>

namespace mervak::log {
namespace {

using namespace std::chrono;

// Builds a microsecond time point in UTC from calendar fields; for example at(1969, 12, 31, 23,
// 59, 59, 500000) lies half a second before the epoch, which lets the rows check a negative time.
sys_time<microseconds> at(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

TEST(LogLine, ExactForm) {
    struct Row {
        sys_time<microseconds> time;
        Level level;
        const char* target;
        const char* message;
        const char* line;
    };
    const Row rows[] = {
        {at(2024, 5, 1, 9, 30, 0, 123456), Level::Info, "mervak_launcher", "MERVAK 1.0.0 başlıyor",
         "2024-05-01T09:30:00.123456Z  INFO mervak_launcher: MERVAK 1.0.0 başlıyor\n"},
        {at(1999, 12, 31, 23, 59, 59, 999999), Level::Trace, "t", "x",
         "1999-12-31T23:59:59.999999Z TRACE t: x\n"},
        {at(2030, 1, 2, 3, 4, 5, 6), Level::Debug, "mervak_core::api", "",
         "2030-01-02T03:04:05.000006Z DEBUG mervak_core::api: \n"},
        {at(2024, 2, 29, 0, 0, 0, 0), Level::Warn, "mervak_launcher::commands", "a",
         "2024-02-29T00:00:00.000000Z  WARN mervak_launcher::commands: a\n"},
        {at(1969, 12, 31, 23, 59, 59, 500000), Level::Error, "t", "x",
         "1969-12-31T23:59:59.500000Z ERROR t: x\n"},
        // A line break inside the message stays one.
        {at(2024, 1, 1, 0, 0, 0, 0), Level::Error, "t", "one\ntwo",
         "2024-01-01T00:00:00.000000Z ERROR t: one\ntwo\n"},
        // A year that has no four-digit form.
        {at(10000, 1, 1, 0, 0, 0, 0), Level::Info, "t", "x", "<unknown time>  INFO t: x\n"},
        {at(-1, 1, 1, 0, 0, 0, 0), Level::Info, "t", "x", "<unknown time>  INFO t: x\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(format_line(row.time, row.level, row.target, row.message), row.line);
    }
}

TEST(LogLine, ColouredLineIsThePlainLineWithColourCodes) {
    // Matches one terminal escape sequence of the form ESC [ digits-and-semicolons m, so removing
    // every match leaves only the visible text.
    const std::regex codes("\x1b\\[[0-9;]*m");
    for (const Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
        const auto time = at(2024, 5, 1, 9, 30, 0, 1);
        const std::string plain = format_line(time, level, "mervak_core", "message");
        const std::string coloured = format_line(time, level, "mervak_core", "message", true);
        EXPECT_EQ(plain.find('\x1b'), std::string::npos);
        EXPECT_NE(coloured, plain);
        EXPECT_EQ(std::regex_replace(coloured, codes, ""), plain);
    }
}

}  // namespace
}  // namespace mervak::log
