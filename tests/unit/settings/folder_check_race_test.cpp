// Many checks of one download folder at once: the page commands run on a
// pool of threads, and two launchers may share a profile, so checks of one
// folder meet in one process and across processes. None may refuse a folder
// that can be written because another check runs beside it, whichever probe
// the folder's file system gets.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/download_dir.h"
#include "core/settings/write_probe.h"
#include "tests/support/temp_dir.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kChecksPerThread = 150;

// A check of the folder: an empty text when it passes, else why not.
using Check = std::string (*)(const fs::path& folder);

std::string download_folder_check(const fs::path& folder) {
    const auto checked = validate_download_dir(folder);
    return checked ? "" : checked.error().debug();
}

// The check a file system without files of no name gets.
std::string probe_by_name(const fs::path& folder) {
    fs::create_directories(folder);
    return can_write_in_by_name(folder) ? "" : "can_write_in_by_name refused";
}

// Checks `folder` from kThreads threads at once; the number refused, with
// the first refusal on standard error.
int refusals_from_threads(Check check, const fs::path& folder) {
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kChecksPerThread; ++i) {
                if (const std::string why = check(folder); !why.empty() && refused++ == 0) {
                    std::fprintf(stderr, "refused: %s\n", why.c_str());
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    return refused.load();
}

// The same from `processes` processes at once, each with its threads; the
// total refused. The test program has no threads of its own when it forks.
int refusals_from_processes(Check check, const fs::path& folder, int processes) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) std::_Exit(std::min(refusals_from_threads(check, folder), 250));
        children.push_back(pid);
    }
    int refused = 0;
    for (const pid_t child : children) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status)) << status;
        refused += WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    return refused;
}

TEST(FolderCheckRace, ChecksOfOneFolderAtOnceNeverRefuseIt) {
    struct Row {
        const char* what;
        Check check;
        int processes;  // 0: the threads of this process
    };
    const Row rows[] = {
        {"the folder check, threads of one process", download_folder_check, 0},
        {"the folder check, two processes", download_folder_check, 2},
        {"the probe by name, threads of one process", probe_by_name, 0},
        {"the probe by name, two processes", probe_by_name, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path folder = dir.path() / "indirilenler";
        const int refused = row.processes == 0 ? refusals_from_threads(row.check, folder)
                                               : refusals_from_processes(row.check, folder, row.processes);
        EXPECT_EQ(refused, 0);
        // Nothing of the checks is left in the folder.
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// A folder no one may make files in, root included: both probes say so.
TEST(WriteProbe, RefusesAFolderThatTakesNoFiles) {
    EXPECT_FALSE(can_write_in("/proc/self/task"));
    EXPECT_FALSE(can_write_in_by_name("/proc/self/task"));
}

}  // namespace
}  // namespace mervak
