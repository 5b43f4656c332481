// The site on its fixed port, shared by test programs one at a time, and the
// site as a program of its own.
#include <atomic>
#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"

namespace mervak::test {
namespace {

TestSiteOptions without_games(std::uint16_t port) {
    TestSiteOptions options;
    options.port = port;
    options.games = {};
    return options;
}

bool pings(const std::string& url) {
    httplib::Client client(url);
    const auto answer = client.Get("/api/v1/durum");
    return answer && answer->status == 200;
}

TEST(TestSitePort, ASecondSiteOnTheFixedPortWaitsForTheFirst) {
    auto first = std::make_unique<TestSite>(without_games(kTrustedSitePort));
    EXPECT_EQ(first->url(), "http://127.0.0.1:8099");
    EXPECT_TRUE(pings(first->url()));

    std::atomic<bool> second_up{false};
    std::unique_ptr<TestSite> second;
    std::thread starter([&] {
        second = std::make_unique<TestSite>(without_games(kTrustedSitePort));
        second_up = true;
    });
    // Not a timing assumption about the site: had the second one not waited,
    // its bind would have failed at once and ended the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(second_up);
    first.reset();
    starter.join();
    EXPECT_TRUE(second_up);
    EXPECT_TRUE(pings(second->url()));
}

TEST(TestSiteProgram, ServesUntilItIsToldToStop) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(TEST_SITE_PROGRAM, TEST_SITE_PROGRAM, "--port", "0", "--game-size", "64K",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* from_child = ::fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, from_child), nullptr);
    std::fclose(from_child);
    const std::string text = line;
    const std::string prefix = "mervak-test-site: http://127.0.0.1:";
    ASSERT_EQ(text.rfind(prefix, 0), 0U) << text;
    const std::string url = text.substr(std::string("mervak-test-site: ").size(),
                                        text.find('\n') - std::string("mervak-test-site: ").size());

    EXPECT_TRUE(pings(url));
    httplib::Client client(url);
    const auto games = nlohmann::json::parse(client.Get("/_test/games")->body);
    ASSERT_EQ(games.size(), 3U);
    EXPECT_EQ(games[0]["files"][0]["size"].get<std::uint64_t>() +
                  games[0]["files"][1]["size"].get<std::uint64_t>() +
                  games[0]["files"][2]["size"].get<std::uint64_t>(),
              64U * 1024);

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(pings(url));
}

}  // namespace
}  // namespace mervak::test
