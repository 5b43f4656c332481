// The engine's lock guards against a second engine on the profile and
// nothing else: where the system cannot give the lock (a home on NFS, a lock
// file the user may not open, something planted at its name) the engine
// starts and downloads as it did before there was a lock, and the log says
// why it runs unguarded. Where it can (a lock file that may be read but not
// written), a second engine on the profile is refused.
#include "core/downloads/engine_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/log/filter.h"
#include "core/log/sink.h"
#include "fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/failing_flock.h"
#include "tests/support/immutable_file.h"
#include "tests/support/unopenable_file.h"

namespace mervak::test {
namespace {

namespace fs = std::filesystem;

// The access mode of this process's descriptor on `file`, as the system
// reports it; -1 when none is open.
int open_access_mode(const fs::path& file) {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) != file) continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string key; info >> key;) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                return static_cast<int>(std::stoul(octal, nullptr, 8)) & O_ACCMODE;
            }
        }
    }
    return -1;
}

bool logged(const CapturedLog& log, const std::string& part) {
    for (const auto& line : log.lines()) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST_F(DownloadManagerTest, TheEngineStartsAndDownloadsWhereverTheSystemCannotGiveItsLock) {
    manager_.reset();  // one engine per process: the rows start their own
    const fs::path lock_file = engine_lock_path();
    const fs::path elsewhere = scratch_.path() / "baska-yer";
    const auto g = game("Kilitsiz", 31, {{"oyun.bin", 512 * 1024}});

    struct Row {
        const char* what;
        std::function<std::string()> plant;  // an empty text, or the system's reason it cannot be had
        int flock_error;                     // 0: the system's own locks
        bool drop_rights;                    // the starts run without root's rights over files
        bool guarded;                        // the lock is taken and nothing is logged
        int access_mode;                     // of the guarded lock's descriptor
        std::function<void()> unplant = [] {};
    };
    const auto nothing = [] { return std::string(); };
    // The user's own lock file with its write bits dropped (a restore that
    // kept no modes): root, too, once without its rights over files.
    const auto read_only = [&] {
        std::ofstream(lock_file).put('\n');
        return ::chmod(lock_file.c_str(), 0444) == 0 ? std::string() : std::strerror(errno);
    };
    const auto immutable = [&] {
        std::ofstream(lock_file).put('\n');
        return set_immutable(lock_file, true).value_or("");
    };
    const Row rows[] = {
        {"the profile's own lock file", nothing, 0, false, true, O_RDWR},
        {"a lock file that may be read but not written", read_only, 0, true, true, O_RDONLY},
        {"an immutable lock file", immutable, 0, false, true, O_RDONLY,
         [&] { (void)set_immutable(lock_file, false); }},
        {"a lock file the user may not open", [&] { return make_unopenable_file(lock_file); }, 0, true, false,
         0},
        {"a file system without locks", nothing, ENOLCK, false, false, 0},
        {"an NFS client refusing the lock", nothing, EBADF, false, false, 0},
        {"a lock call the file system does not offer", nothing, EOPNOTSUPP, false, false, 0},
        {"a link at the lock file's name",
         [&] {
             fs::create_symlink(elsewhere, lock_file);
             return std::string();
         },
         0, false, false, 0},
        {"a FIFO at the lock file's name",
         [&] { return ::mkfifo(lock_file.c_str(), 0600) == 0 ? std::string() : std::strerror(errno); }, 0,
         false, true, O_RDWR},
    };
    std::string not_run;  // the rows this system cannot give, and why
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(lock_file);
        fs::create_directories(lock_file.parent_path());
        if (const std::string why_not = row.plant(); !why_not.empty()) {
            not_run += std::string(row.what) + ": " + why_not + "; ";
            row.unplant();
            continue;
        }
        std::optional<WithoutFileRights> without_rights;
        if (row.drop_rights) {
            without_rights.emplace();
            if (!without_rights->why_not().empty()) {
                not_run += std::string(row.what) + ": " + without_rights->why_not() + "; ";
                continue;
            }
        }
        auto log = std::make_shared<CapturedLog>();
        std::optional<log::Installation> installation = log::install(*log::Filter::parse("warn"), log);
        std::optional<FailingFlock> failing;
        if (row.flock_error != 0) failing.emplace(row.flock_error);
        auto created = DownloadManager::create(root_ / std::to_string(++n));
        ASSERT_TRUE(created) << created.error().debug();
        manager_ = std::move(*created);
        if (row.guarded) {
            // Opened for writing where it may be, as an exclusive lock over
            // NFS needs; else for reading. Never written.
            EXPECT_EQ(open_access_mode(lock_file), row.access_mode);
            // A second engine on the profile is refused, whichever open it
            // takes: the lock is of the open file, so this process's second
            // start stands for another launcher's.
            auto second = DownloadManager::create(root_ / "ikinci");
            EXPECT_FALSE(second);
            if (!second) {
                EXPECT_EQ(second.error().debug(), engine_held_elsewhere().debug());
            }
        }
        without_rights.reset();
        const auto id = add(g, "Kilitsiz");
        wait_until_finished(id);
        std::string why;
        EXPECT_TRUE(game_matches(g, root_ / std::to_string(n) / "Kilitsiz", &why)) << why;
        if (failing) {
            EXPECT_GT(failing->failed_calls(), 0);
        }
        EXPECT_EQ(logged(*log, "WARN mervak_core::downloads: motor.kilit kilitlenemedi"), !row.guarded);
        manager_.reset();
        failing.reset();
        // The engine stops with the manager; nothing logs any more.
        installation.reset();
        row.unplant();
    }
    EXPECT_FALSE(fs::exists(elsewhere));
    fs::remove(lock_file);
    if (!not_run.empty()) GTEST_SKIP() << "not run here: " << not_run;
}

}  // namespace
}  // namespace mervak::test
