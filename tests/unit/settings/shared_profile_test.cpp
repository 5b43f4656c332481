// Two launchers on one profile save the same settings file: each save runs
// in a process of its own here, as the second launcher's would.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/replace_file.h"
#include "core/settings/settings.h"
#include "tests/support/failing_flock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;

// Every version a test saves differs in its upload limit only, so a read of
// the file tells which save wrote it: writer * kPerWriter + number of the save.
constexpr std::uint32_t kPerWriter = 1'000'000;

Settings version(std::uint32_t upload_limit_kb) {
    return {"https://oyun.example", "/home/ayse/Oyunlar", "0123456789abcdef0123456789abcdef",
            "PC-01 (Linux)",        upload_limit_kb,      false};
}

// Runs `body` in a child process, which ends with status 0 when it returns
// true. The test program has no threads of its own when it forks.
template <class Body>
pid_t in_child(Body body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(body() ? 0 : 1);
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool exited_ok(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `count` saves of this writer's versions; says how many failed, and the
// first failure.
bool save_versions(std::uint32_t writer, std::uint32_t count) {
    std::uint32_t failed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto saved = Settings::save(version(writer * kPerWriter + i)); !saved && failed++ == 0) {
            std::fprintf(stderr, "writer %u, save %u: %s\n", writer, i, saved.error().message().c_str());
        }
    }
    if (failed > 0) std::fprintf(stderr, "writer %u: %u of %u saves failed\n", writer, failed, count);
    return failed == 0;
}

class SharedProfile : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", (dir_.path() / "home").string())
            .set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        ASSERT_TRUE(Settings::save(version(0)).ok());
    }

    fs::path file() const { return dir_.path() / "config/MERVAK/ayarlar.json"; }

    std::size_t folder_size() const {
        return std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator());
    }

    test::TempDir dir_;
    test::ScopedEnv env_;
};

// The child's save stops once its copy is written, tells the parent, and
// goes on when the parent says so.
int at_written[2];
int go_on[2];

void pause_when_written(SaveStep step) {
    if (step != SaveStep::Written) return;
    char byte = 'w';
    (void)!::write(at_written[1], &byte, 1);
    (void)!::read(go_on[0], &byte, 1);
}

// While one process is inside its save, a save or the start-up removal of
// another waits for it: neither breaks it, and both then do their own work.
TEST_F(SharedProfile, ASaveUnderWayInAnotherProcessIsWaitedFor) {
    struct Row {
        const char* what;
        bool second_saves;  // otherwise the second starts up
        std::uint32_t expected;
    };
    const Row rows[] = {{"a second save", true, 2}, {"a start-up", false, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(::pipe(at_written), 0);
        ASSERT_EQ(::pipe(go_on), 0);
        const pid_t first = in_child([] {
            set_save_step_hook(pause_when_written);
            return Settings::save(version(1)).ok();
        });
        // The child's ends: a child that ends before its copy is written
        // ends the wait below instead of leaving it hanging.
        ::close(at_written[1]);
        ::close(go_on[0]);
        char byte = 0;
        ASSERT_EQ(::read(at_written[0], &byte, 1), 1);

        std::atomic<bool> second_done{false};
        Status second_saved = ok_status();
        std::thread second([&] {
            if (row.second_saves) {
                second_saved = Settings::save(version(2));
            } else {
                Settings::discard_unfinished_save();
            }
            second_done = true;
        });
        // Time enough for the second to run through if nothing held it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(second_done);
        EXPECT_EQ(::write(go_on[1], &byte, 1), 1);

        EXPECT_TRUE(exited_ok(wait_for(first)));
        second.join();
        EXPECT_TRUE(second_saved.ok());
        EXPECT_EQ(test::read_file(file()), settings_record(version(row.expected))->dump(2));
        EXPECT_EQ(folder_size(), 1u);
        ::close(at_written[0]);
        ::close(go_on[1]);
    }
}

// Whether `read` is one of the versions saved: writer 0 saved only the
// first, each other writer at most `count`.
bool is_saved_version(const Settings& read, std::uint32_t writers, std::uint32_t count) {
    const std::uint32_t writer = read.upload_limit_kb / kPerWriter;
    const std::uint32_t save = read.upload_limit_kb % kPerWriter;
    return read == version(read.upload_limit_kb) && writer <= writers &&
           (writer == 0 ? save == 0 : save < count);
}

// Processes saving at once, one of them killed inside a save at each of its
// steps: every save of the others succeeds, and the file read meanwhile is
// always whole and one of the versions saved.
TEST_F(SharedProfile, SavesOfSeveralProcessesAtOnceAndOneKilledLeaveAWholeFile) {
    constexpr std::uint32_t kSurvivors = 2;
    constexpr std::uint32_t kSaves = 100;
    for (const SaveStep step : {SaveStep::Created, SaveStep::Written, SaveStep::Renaming}) {
        SCOPED_TRACE(testing::Message() << "killed at step " << static_cast<int>(step));
        static SaveStep kill_at;
        kill_at = step;
        std::map<pid_t, bool> children;  // whether it is the one killed
        for (std::uint32_t writer = 1; writer <= kSurvivors; ++writer) {
            children[in_child([writer] { return save_versions(writer, kSaves); })] = false;
        }
        children[in_child([] {
            set_save_step_hook([](SaveStep reached) {
                static std::uint32_t saves = 0;
                if (reached == SaveStep::Created) ++saves;
                if (saves == kSaves / 3 && reached == kill_at) std::raise(SIGKILL);
            });
            return save_versions(kSurvivors + 1, kSaves);
        })] = true;

        // The file is read as a start would read it until every child has ended.
        std::size_t reads = 0;
        std::size_t bad_reads = 0;
        for (std::size_t running = children.size(); running > 0;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended > 0) {
                --running;
                if (children.at(ended)) {
                    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                } else {
                    EXPECT_TRUE(exited_ok(status));
                }
                continue;
            }
            ASSERT_EQ(ended, 0) << std::strerror(errno);
            ++reads;
            if (!is_saved_version(Settings::load(), kSurvivors + 1, kSaves)) ++bad_reads;
        }
        EXPECT_EQ(bad_reads, 0u) << "of " << reads;
        EXPECT_TRUE(is_saved_version(Settings::load(), kSurvivors + 1, kSaves));
        EXPECT_LE(folder_size(), 2u);  // at most the killed save's copy
        Settings::discard_unfinished_save();
        EXPECT_EQ(folder_size(), 1u);
    }
}

// A settings folder whose file system gives no advisory locks (an NFS home
// without the lock service, ENOLCK; the NFS client's answer to a lock it
// cannot take, EBADF): saves go on without the folder's lock, and those of
// this process still run one at a time and leave a whole file.
TEST_F(SharedProfile, SavesGoOnWhereTheFolderCannotBeLocked) {
    constexpr std::uint32_t kWriters = 4;
    constexpr std::uint32_t kSaves = 50;
    for (const int error : {ENOLCK, EBADF}) {
        SCOPED_TRACE(std::strerror(error));
        const test::FailingFlock failing(error);
        std::vector<std::thread> writers;
        std::atomic<std::uint32_t> failed{0};
        for (std::uint32_t writer = 1; writer <= kWriters; ++writer) {
            writers.emplace_back([&, writer] { failed += save_versions(writer, kSaves) ? 0 : 1; });
        }
        for (auto& writer : writers) writer.join();
        EXPECT_EQ(failed, 0u);
        EXPECT_GT(failing.failed_calls(), 0);
        EXPECT_TRUE(is_saved_version(Settings::load(), kWriters, kSaves));
        EXPECT_EQ(folder_size(), 1u);
    }
}

}  // namespace
}  // namespace mervak
