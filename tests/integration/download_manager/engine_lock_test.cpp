// The engine's lock guards against a second engine on the profile and
// nothing else: where the system cannot give the lock (a home on NFS, a lock
// file the user may not open, something planted at its name) the engine
// starts and downloads as it did before there was a lock, and the log says
// why it runs unguarded.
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
        bool drop_rights;                    // the start runs without root's rights over files
        bool guarded;                        // the lock is taken and nothing is logged
    };
    const auto nothing = [] { return std::string(); };
    const Row rows[] = {
        {"the profile's own lock file", nothing, 0, false, true},
        {"a lock file the user may not open", [&] { return make_unopenable_file(lock_file); }, 0, true,
         false},
        {"a file system without locks", nothing, ENOLCK, false, false},
        {"an NFS client refusing the lock", nothing, EBADF, false, false},
        {"a lock call the file system does not offer", nothing, EOPNOTSUPP, false, false},
        {"a link at the lock file's name",
         [&] {
             fs::create_symlink(elsewhere, lock_file);
             return std::string();
         },
         0, false, false},
        {"a FIFO at the lock file's name",
         [&] { return ::mkfifo(lock_file.c_str(), 0600) == 0 ? std::string() : std::strerror(errno); }, 0,
         false, true},
    };
    std::string not_run;  // the rows this system cannot give, and why
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(lock_file);
        fs::create_directories(lock_file.parent_path());
        if (const std::string why_not = row.plant(); !why_not.empty()) {
            not_run += std::string(row.what) + ": " + why_not + "; ";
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
        without_rights.reset();
        ASSERT_TRUE(created) << created.error().debug();
        manager_ = std::move(*created);
        if (row.guarded) {
            // Opened for writing, as an exclusive lock over NFS needs; still
            // never written.
            EXPECT_EQ(open_access_mode(lock_file), O_RDWR);
        }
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
    }
    EXPECT_FALSE(fs::exists(elsewhere));
    fs::remove(lock_file);
    if (!not_run.empty()) GTEST_SKIP() << "not run here: " << not_run;
}

}  // namespace
}  // namespace mervak::test
