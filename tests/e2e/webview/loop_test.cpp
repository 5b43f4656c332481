// The shell's event loop: services' hooks, the setup step, the end of the
// loop, a window whose data folder cannot be made, and the pool that runs
// spawned tasks.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "webview/app.h"

namespace mervak::test {
namespace {

using webview::App;

webview::AppConfig config() {
    webview::AppConfig c;
    c.identifier = "example.mervak.looptest";
    return c;
}

webview::WindowOptions blank_window(std::string label) {
    webview::WindowOptions o;
    o.label = std::move(label);
    o.url = webview::WindowUrl::remote("about:blank");
    return o;
}

TEST(ShellLoop, RunsReadyHooksThenSetupAndEndsWithTheLastWindow) {
    std::vector<std::string> order;
    webview::Service service;
    service.name = "probe";
    service.on_build = [&](App&) -> std::optional<int> {
        order.push_back("build");
        return std::nullopt;
    };
    service.on_ready = [&](App&) { order.push_back("ready"); };
    auto app = webview::AppBuilder().service(service).build(config());
    ASSERT_TRUE(app.ok()) << app.error().message;
    EXPECT_EQ(order, std::vector<std::string>{"build"});

    const int code = app->run([&](App& a) {
        order.push_back("setup");
        auto window = a.create_window(blank_window("main"));
        ASSERT_TRUE(window.ok()) << window.error().message;
        EXPECT_FALSE(a.create_window(blank_window("main")).ok()) << "a second window with the same label";
        ASSERT_NE(a.window("main"), nullptr);
        EXPECT_EQ(a.window("main")->label(), "main");
        EXPECT_EQ(a.window("none"), nullptr);
        (*window)->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"build", "ready", "setup"}));
    EXPECT_EQ(app->window("main"), nullptr);
}

TEST(ShellLoop, ExitEndsTheLoopWithItsCode) {
    auto app = webview::AppBuilder().build(config());
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app->run([](App& a) {
        ASSERT_TRUE(a.create_window(blank_window("main")).ok());
        a.spawn([a] { a.exit(3); });
    }),
              3);
}

TEST(ShellLoop, ServiceCanEndTheStartWhileBuilding) {
    webview::Service second_launch;
    second_launch.name = "single";
    second_launch.on_build = [](App&) -> std::optional<int> { return 0; };
    bool setup_ran = false;
    auto app = webview::AppBuilder().service(second_launch).build(config());
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app->run([&](App&) { setup_ran = true; }), 0);
    EXPECT_FALSE(setup_ran);
}

TEST(ShellLoop, WindowFailsWhenItsDataFolderCannotBeMade) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    auto app = webview::AppBuilder().build(config());
    ASSERT_TRUE(app.ok());
    auto options = blank_window("main");
    options.data_directory = dir.path() / "file" / "data";
    auto window = app->create_window(options);
    ASSERT_FALSE(window.ok());
    EXPECT_NE(window.error().message.find("cannot be created"), std::string::npos) << window.error().message;
}

// Counts finished tasks; waits for a number of them with a generous time-out
// as a safety net only.
class Finished {
public:
    void one() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(ShellLoop, SpawnedTasksRunWhateverTheSpacingBetweenThem) {
    // After a task one thread keeps looking for the next for a moment before
    // it sleeps: a task that comes while it looks, just as it gives up, or
    // after it sleeps must run all the same.
    auto app = webview::AppBuilder().build(config());
    ASSERT_TRUE(app.ok());
    Finished finished;
    int spawned = 0;
    using std::chrono::microseconds;
    for (const auto gap : {microseconds(0), microseconds(200), microseconds(900), microseconds(1000),
                           microseconds(1100), microseconds(3000)}) {
        for (int i = 0; i < 20; ++i) {
            app->spawn([&finished] { finished.one(); });
            ASSERT_TRUE(finished.wait_for(++spawned))
                << "task " << spawned << " after a gap of " << gap.count() << " us";
            std::this_thread::sleep_for(gap);
        }
    }
}

TEST(ShellLoop, SpawnedTasksThatWaitForEachOtherEachGetAThread) {
    // Eight tasks that each wait until all eight have started: the pool must
    // grow past the thread that looks for work.
    auto app = webview::AppBuilder().build(config());
    ASSERT_TRUE(app.ok());
    app->spawn([] {});
    Finished started;
    Finished finished;
    for (int i = 0; i < 8; ++i) {
        app->spawn([&] {
            started.one();
            if (started.wait_for(8)) {
                finished.one();
            }
        });
    }
    EXPECT_TRUE(finished.wait_for(8));
}

}  // namespace
}  // namespace mervak::test
