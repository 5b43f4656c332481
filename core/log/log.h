// Logging: a fixed filter of directives, one line format, and a sink (the
// log file through a non-blocking writer thread, or the console). Any thread
// may log; a call whose target and level the filter disables formats
// nothing.
//
//   MLOG_INFO("mervak_launcher", "MERVAK {} başlıyor", kVersion);
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace mervak::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error };

// Whether the installed filter lets an event of this target and level
// through. False while no logging is installed.
bool enabled(std::string_view target, Level level);

// Formats and hands over one already-filtered line.
void write(std::string_view target, Level level, std::string_view message);

template <typename... Args>
void event(std::string_view target, Level level, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(target, level)) {
        write(target, level, fmt::format(f, std::forward<Args>(args)...));
    }
}

}  // namespace mervak::log

#define MLOG_TRACE(target, ...) ::mervak::log::event(target, ::mervak::log::Level::Trace, __VA_ARGS__)
#define MLOG_DEBUG(target, ...) ::mervak::log::event(target, ::mervak::log::Level::Debug, __VA_ARGS__)
#define MLOG_INFO(target, ...) ::mervak::log::event(target, ::mervak::log::Level::Info, __VA_ARGS__)
#define MLOG_WARN(target, ...) ::mervak::log::event(target, ::mervak::log::Level::Warn, __VA_ARGS__)
#define MLOG_ERROR(target, ...) ::mervak::log::event(target, ::mervak::log::Level::Error, __VA_ARGS__)
