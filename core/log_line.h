// The one form of a log line:
//   2024-05-01T09:30:00.123456Z  INFO mervak_launcher: MERVAK 1.0.0 başlıyor\n
// With colours (terminals only) the time, level and target carry ANSI codes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/log.h"

namespace mervak::log {

using Time = std::chrono::sys_time<std::chrono::microseconds>;

// UTC with six digits of microseconds and "Z"; "<unknown time>" when the
// year does not fit in four digits.
std::string format_time(Time time);

std::string format_line(Time time, Level level, std::string_view target, std::string_view message,
                        bool colours = false);

}  // namespace mervak::log
