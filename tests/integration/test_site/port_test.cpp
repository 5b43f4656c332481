// The site on its fixed port, shared by test programs one at a time, and the
// site as a program of its own.
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "fixture.h"
#include "tests/support/wait_until.h"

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

// The site program on `port` with small games, its standard output or
// standard error (`stream`) on a pipe. Returns the child and the pipe's end
// to read from.
std::pair<pid_t, int> start_program(const std::string& port, int stream) {
    int ends[2];
    if (::pipe(ends) != 0) return {-1, -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], stream);
        ::close(ends[0]);
        ::execl(TEST_SITE_PROGRAM, TEST_SITE_PROGRAM, "--port", port.c_str(), "--game-size", "64K",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    return {child, ends[0]};
}

TEST(TestSiteProgram, ServesUntilItIsToldToStop) {
    const auto [child, out] = start_program("0", STDOUT_FILENO);
    ASSERT_GE(child, 0);
    FILE* from_child = ::fdopen(out, "r");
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

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What a child writes to `fd` until it says `part`, ends its output or
// has been silent about it for a long while.
std::string read_until(int fd, const std::string& part) {
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string said;
    wait_until([&] {
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<std::size_t>(got));
        }
        return got == 0 || holds(said, part);
    });
    return said;
}

// A socket of this process on 127.0.0.1: listening on a port of the
// system's choice, or only holding the number of one, so that no other
// program of the machine takes it meanwhile.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listen) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        if (listen) {
            EXPECT_EQ(::listen(fd_, 1), 0);
        }
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A site that has to wait for its port, whether another site holds the
// port's lock or a program that takes no lock listens on it, says so on its
// standard error, and a stop signal ends the wait.
TEST(TestSiteProgram, SaysThatItsPortIsTakenAndStopsOnASignalWhileItWaits) {
    struct Case {
        const char* holder;
        bool listening;  // else another site's lock
        int signal;
    };
    const Case cases[] = {{"lock", false, SIGINT},
                          {"lock", false, SIGTERM},
                          {"listening socket", true, SIGINT},
                          {"listening socket", true, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + ", signal " + std::to_string(c.signal));
        const LoopbackSocket socket(c.listening);
        std::optional<PortLock> lock;
        if (!c.listening) lock.emplace(socket.port());
        const std::string port = std::to_string(socket.port());

        const auto [child, err] = start_program(port, STDERR_FILENO);
        ASSERT_GE(child, 0);
        const std::string taken = "port " + port + " is taken";
        const std::string said = read_until(err, taken);
        EXPECT_TRUE(holds(said, taken)) << said;

        ASSERT_EQ(::kill(child, c.signal), 0);
        int status = 0;
        const bool ended = wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ::close(err);
        EXPECT_TRUE(ended) << "still waiting after the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
}

}  // namespace
}  // namespace mervak::test
