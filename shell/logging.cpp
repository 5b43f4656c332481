/*
 * Sets up logging for one run. Messages from the platform library are first routed into the
 * launcher's own log. The log then goes to an append-only file in the log folder, or to the
 * console on stdout when the folder cannot be made or the file cannot be opened. Both sinks use
 * the filter read from MERVAK_LOG.
 */
#include "shell/logging.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "core/base/version.h"
#include "core/log/console.h"
#include "core/log/log.h"
#include "core/log/writer.h"
#include "platform/library_log.h"

namespace mervak::shell {
namespace {

int open_log_file(const std::filesystem::path& dir) {
    // O_APPEND puts every write at the end, so runs add to one file. O_CLOEXEC keeps the
    // descriptor out of child processes. The result is -1 on failure, and callers check for that.
    return ::open((dir / "gunluk.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Creation errors are ignored; success means a directory exists afterwards, so an existing folder
// passes and a plain file of that name fails.
bool create_dir(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return std::filesystem::is_directory(dir, ignored);
}

void log_library_message(std::string_view target, platform::LibraryLevel level, std::string_view message) {
    // Indexed by the level's integer value: 0 Debug, 1 Info, 2 Warn, 3 Error.
    static constexpr log::Level kLevels[] = {log::Level::Debug, log::Level::Info, log::Level::Warn,
                                             log::Level::Error};
    const log::Level ours = kLevels[static_cast<int>(level)];
    if (log::enabled(target, ours)) {
        log::write(target, ours, message);
    }
}

log::Installation install_console() {
    // Console output goes to stdout, and the NO_COLOR variable decides whether it is coloured.
    return log::install(log_filter(), std::make_shared<log::ConsoleSink>(
                                          STDOUT_FILENO, log::colours_wanted(std::getenv("NO_COLOR"))));
}

}  // namespace

// For example, with appdata null and home "/home/u" the result is "/home/u/.config/MERVAK".
std::filesystem::path log_dir(const char* appdata, const char* home) {
    std::filesystem::path base;
    if (appdata != nullptr) {
        base = appdata;
    } else if (home != nullptr) {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = ".";
    }
    return base / "MERVAK";
}

std::filesystem::path log_dir() {
    return log_dir(std::getenv("APPDATA"), std::getenv("HOME"));
}

log::Filter log_filter() {
    return log::Filter::from_variable(std::getenv("MERVAK_LOG"));
}

log::Installation install_logging() {
    // Done first, so library messages reach whichever sink is installed below.
    platform::route_library_logs(log_library_message);
    const std::filesystem::path dir = log_dir();
    if (!create_dir(dir)) {
        return install_console();
    }
    int fd = open_log_file(dir);
    if (fd < 0) {
        // The folder is created again in case it vanished after the check, and the open is tried
        // only once more.
        create_dir(dir);
        fd = open_log_file(dir);
    }
    if (fd < 0) {
        // A folder that exists but takes no log file: the console is the
        // nearest thing to a log the run can still have.
        return install_console();
    }
    return log::install(log_filter(), std::make_shared<log::LogWriter>(fd));
}

void log_start_line() {
    MLOG_INFO("mervak_launcher", "MERVAK {} başlıyor", kVersion);
}

}  // namespace mervak::shell
