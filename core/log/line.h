// The one form of a log line:
//   2024-05-01T09:30:00.123456Z  INFO mervak_launcher: MERVAK 1.0.0 başlıyor\n
// The time is UTC with six digits of microseconds, or "<unknown time>" when
// its year has no four-digit form. With colours (terminals only) the time,
// level and target carry ANSI codes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/log/log.h"

namespace mervak::log {

using Time = std::chrono::sys_time<std::chrono::microseconds>;

std::string format_line(Time time, Level level, std::string_view target, std::string_view message,
                        bool colours = false);

}  // namespace mervak::log
