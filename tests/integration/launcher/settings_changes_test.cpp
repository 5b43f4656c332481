// Settings changes made at the same time: each starts from the one before,
// none is lost, and the file always holds the live settings.
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/commands/settings_commands.h"

namespace mervak::test {
namespace {

namespace commands = shell::commands;
namespace fs = std::filesystem;

constexpr int kCalls = 40;

// Runs every call on a thread of its own, all released at once; true for
// each call that succeeded.
std::vector<bool> run_at_once(const std::vector<std::function<bool()>>& calls) {
    std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
    std::vector<std::future<bool>> results;
    for (const auto& call : calls) {
        results.push_back(std::async(std::launch::async, [&start, &call] {
            start.arrive_and_wait();
            return call();
        }));
    }
    std::vector<bool> ok;
    for (auto& result : results) ok.push_back(result.get());
    return ok;
}

// Rounds of changes at once, each round to values of its own. A change that
// starts from older settings brings back a value of an earlier round, and
// the last file written and the last settings installed part ways only in
// some rounds.
TEST_F(LauncherTest, ConcurrentSettingsChangesLoseNothing) {
    struct Case {
        const char* description;
        int servers;  // set_server calls in a round; the rest are set_download_dir
    };
    for (const Case& c : {Case{"folders only", 0}, Case{"servers and folders", kCalls / 2}}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string(c.description) + ", round " + std::to_string(round));
            const std::string tag = std::to_string(c.servers) + "-" + std::to_string(round) + "-";
            std::vector<std::function<bool()>> calls;
            std::set<std::string> servers;
            std::set<fs::path> folders;
            for (int i = 0; i < kCalls; ++i) {
                if (i < c.servers) {
                    const std::string server = site_->url() + "/yol-" + tag + std::to_string(i);
                    servers.insert(server);
                    calls.push_back(
                        [this, server] { return commands::set_server(app(), *state_, server).ok(); });
                } else {
                    const fs::path folder = home_.path() / ("klasor-" + tag + std::to_string(i));
                    folders.insert(folder);
                    calls.push_back(
                        [this, folder] { return commands::set_download_dir(*state_, folder.string()).ok(); });
                }
            }
            EXPECT_EQ(run_at_once(calls), std::vector<bool>(kCalls, true));
            const Settings live = state_->settings();
            EXPECT_TRUE(c.servers == 0 || servers.contains(live.server)) << live.server;
            EXPECT_TRUE(folders.contains(live.download_dir)) << live.download_dir;
            EXPECT_EQ(Settings::load(), live);
        }
    }
}

TEST_F(LauncherTest, ReadersSeeTheSettingsBeforeAChangeWhileItRuns) {
    const fs::path next = home_.path() / "yeni";
    ASSERT_TRUE(state_->apply_settings([&](Settings& s) {
        // A reader on another thread is not held up by the change in progress.
        auto read = std::async(std::launch::async, [this] { return state_->settings(); });
        ASSERT_TRUE(
            wait_until([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(read.get(), settings_);
        s.download_dir = next;
    }));
    EXPECT_EQ(state_->settings().download_dir, next);
    EXPECT_EQ(Settings::load(), state_->settings());
}

}  // namespace
}  // namespace mervak::test
