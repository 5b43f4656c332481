/*
 * Runs the shell's logging setup under controlled environment variables, each case in a temporary
 * folder with a scoped environment. It checks where the log file is placed and that each start
 * appends one start line. It also checks that MERVAK_LOG decides what is written, that output
 * falls back to standard output when the file cannot be opened, and that GLib messages pass
 * through the same filter. Files are read only after start_once's scope has ended, which writes
 * out the queue.
 */
#include "shell/logging.h"

#include <fcntl.h>
#include <optional>
#include <regex>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "core/base/version.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder.h"

namespace mervak::shell {
namespace {

namespace fs = std::filesystem;

// Built once: the start line is a microsecond UTC time, the info level padded to five characters,
// the launcher target and kVersion from core/base/version.h, ending in a newline.
const std::regex& start_line() {
    static const std::regex form(
        std::string(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO mervak_launcher: MERVAK )") + kVersion +
        " başlıyor\n");
    return form;
}

// Runs one start of logging in `dir` as the current folder: install, write
// the start line, uninstall (which writes out the queue).
void start_once() {
    auto installation = install_logging();
    log_start_line();
}

// Standard output led into a file for one scope.
class CapturedStdout {
public:
    // Keeps a duplicate of the real standard output so the destructor can restore it; stdio is
    // flushed first so earlier buffered text does not land in the capture file.
    explicit CapturedStdout(const fs::path& file) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Flushes before restoring so text that stdio buffered during the scope still reaches the
    // file.
    ~CapturedStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(Logging, LogFolderFromTheEnvironment) {
    struct Row {
        std::optional<std::string> appdata;
        std::optional<std::string> home;
        std::string expected;  // relative to the test folder
    };
    const Row rows[] = {
        {"app", "home", "app/MERVAK/gunluk.log"},
        {std::nullopt, "home", "home/.config/MERVAK/gunluk.log"},
        {std::nullopt, std::nullopt, "MERVAK/gunluk.log"},
        // Empty counts as set: the folder lies under the current one and HOME is not looked at.
        {"", "home", "MERVAK/gunluk.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        test::TempDir dir;
        const test::WorkingFolder in(dir.path());
        test::ScopedEnv env;
        // Relative names are placed under the temporary folder; an unset or empty value is passed
        // on as it is, because empty counts as set.
        const auto under = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
            if (!name || name->empty()) return name;
            return (dir.path() / *name).string();
        };
        // MERVAK_LOG is cleared so the default filter lets the start line through.
        env.set("APPDATA", under(row.appdata)).set("HOME", under(row.home)).set("MERVAK_LOG", std::nullopt);
        start_once();
        EXPECT_TRUE(std::regex_match(test::read_file(dir.path() / row.expected), start_line()));
    }
}

TEST(Logging, EveryStartAppends) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.set("APPDATA", dir.path().string()).set("MERVAK_LOG", std::nullopt);
    fs::create_directory(dir.path() / "MERVAK");
    test::write_file(dir.path() / "MERVAK/gunluk.log", "older line\n");
    start_once();
    start_once();
    const std::string text = test::read_file(dir.path() / "MERVAK/gunluk.log");
    ASSERT_TRUE(text.starts_with("older line\n"));
    // 11 is the length of "older line\n", so rest begins with the first start line this test
    // wrote.
    const std::string rest = text.substr(11);
    const auto second = rest.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(rest.substr(0, second), start_line()));
    EXPECT_TRUE(std::regex_match(rest.substr(second), start_line()));
}

TEST(Logging, FilterDecidesWhetherTheStartLineIsWritten) {
    struct Row {
        const char* mervak_log;
        bool written;
    };
    const Row rows[] = {
        {"mervak_launcher=loud", true},  // one bad directive: the default list
        {"mervak_core=debug", false},   {"warn", false}, {"", false}, {",", false},
        {"MERVAK_LAUNCHER", false},  // targets keep their case
        {"mervak_launcher", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mervak_log);
        test::TempDir dir;
        test::ScopedEnv env;
        env.set("APPDATA", dir.path().string()).set("MERVAK_LOG", row.mervak_log);
        start_once();
        const fs::path file = dir.path() / "MERVAK/gunluk.log";
        ASSERT_TRUE(fs::exists(file));  // created even when nothing may be written
        const std::string text = test::read_file(file);
        // The file stays empty unless the filter lets the launcher's info line through; under
        // "warn", for example, info is below the threshold.
        EXPECT_EQ(!text.empty(), row.written);
        if (row.written) {
            EXPECT_TRUE(std::regex_match(text, start_line()));
        }
    }
}

TEST(Logging, ConsoleWhenThereIsNoLogFile) {
    struct Row {
        const char* what;
        const char* in_the_way;  // a file or folder where the log needs something else
        std::optional<std::string> no_color;
        bool colours;
    };
    const Row rows[] = {
        {"a file named MERVAK", "MERVAK", std::nullopt, true},
        {"a file named MERVAK, NO_COLOR empty", "MERVAK", "", true},
        {"a file named MERVAK, NO_COLOR set", "MERVAK", "1", false},
        {"a file named MERVAK, NO_COLOR not UTF-8", "MERVAK", "\xff", true},
        {"a folder named gunluk.log", "MERVAK/gunluk.log/", "1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path blocker = dir.path() / row.in_the_way;
        // A trailing slash means a folder is made at the log file's own path; otherwise an empty
        // file named MERVAK stands where the log folder should be.
        if (std::string(row.in_the_way).ends_with('/')) {
            fs::create_directories(blocker);
        } else {
            test::write_file(blocker, "");
        }
        test::ScopedEnv env;
        env.set("APPDATA", dir.path().string()).set("MERVAK_LOG", std::nullopt).set("NO_COLOR", row.no_color);
        const fs::path out = dir.path() / "stdout";
        {
            CapturedStdout capture(out);
            start_once();
        }
        const std::string text = test::read_file(out);
        // Colour depends on NO_COLOR: unset, empty or not valid UTF-8 still gives colour, and only
        // the readable non-empty value "1" turns it off.
        EXPECT_EQ(text.find('\x1b') != std::string::npos, row.colours);
        // With the escape codes removed, the console text must be exactly one start line.
        EXPECT_TRUE(
            std::regex_match(std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""), start_line()))
            << text;
    }
}

TEST(Logging, PlatformLibraryMessagesPassThroughTheFilter) {
    struct Row {
        const char* mervak_log;
        bool written;
    };
    // When the variable is unset the default list applies, which names only the launcher's two
    // targets, so a warning from the MervakTest domain is dropped; "MervakTest=error" sets that
    // domain's threshold above warning.
    const Row rows[] = {
        {nullptr, false}, {"warn", true}, {"MervakTest=warn", true}, {"MervakTest=error", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mervak_log ? row.mervak_log : "(unset)");
        test::TempDir dir;
        test::ScopedEnv env;
        env.set("APPDATA", dir.path().string())
            .set("MERVAK_LOG", row.mervak_log ? std::optional<std::string>(row.mervak_log) : std::nullopt);
        {
            auto installation = install_logging();
            // Logged through GLib with a printf-style format, so the message reaches the file as
            // "disk dolu" with the log domain as its target.
            g_log("MervakTest", G_LOG_LEVEL_WARNING, "disk %s", "dolu");
        }
        const std::string text = test::read_file(dir.path() / "MERVAK/gunluk.log");
        if (row.written) {
            EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+Z  WARN MervakTest: disk dolu\n)"))) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

}  // namespace
}  // namespace mervak::shell
