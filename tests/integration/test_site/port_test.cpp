// The site on its fixed port, shared by test programs one at a time, and the
// site as a program of its own.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <grp.h>

#include "fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_dir.h"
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

// Runs `plant` as another user of the machine (nobody, 65534) where this
// is root, else as this user; false when `as_other` is needed and this is
// no root, or when the plant failed.
bool plant(const std::function<int()>& act, bool as_other) {
    const bool root = ::geteuid() == 0;
    if (as_other && !root) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(126);
        }
        ::_exit(act() == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The lock taken on the port, or why it was refused.
struct Taken {
    std::unique_ptr<PortLock> lock;
    std::string refusal;
};
Taken take_lock(std::uint16_t port) {
    try {
        return {std::make_unique<PortLock>(port), {}};
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    }
}

// Whether another holder of `path` is kept out of its lock now.
bool locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool kept_out = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return kept_out;
}

// The port's lock file lives in the shared temporary folder, where any user
// may have put something at its name first. The lock is taken on a regular
// file only, whoever made it; anything else is refused with words that
// name the file, at once, and nothing is made through it. As root, the
// things are planted by another user (nobody).
TEST(TestSitePort, TheLockIsTakenOnARegularFileOnlyWhateverOtherUsersPlantAtItsName) {
    const LoopbackSocket socket(false);
    const std::string path = PortLock::path_for(socket.port());
    const TempDir own;
    // A folder only this user may write: a link into it must make nothing there.
    const auto inside = own.path() / "made-through-the-link";
    struct Case {
        const char* what;
        bool as_other;
        std::function<int()> act;
        bool locks;
    };
    const Case cases[] = {
        {"no file", false, [] { return 0; }, true},
        {"a regular file of another user", true,
         [&] {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd < 0 ? -1 : ::close(fd);
         },
         true},
        {"a link into a folder only this user may write", false,
         [&] { return ::symlink(inside.c_str(), path.c_str()); }, false},
        {"a FIFO", false, [&] { return ::mkfifo(path.c_str(), 0666); }, false},
        {"a folder", false, [&] { return ::mkdir(path.c_str(), 0755); }, false},
    };
    std::string left_out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(inside);
        if (!plant(c.act, c.as_other)) {
            ASSERT_TRUE(c.as_other && ::geteuid() != 0) << "could not plant it";
            left_out += std::string(c.what) + " (no second user: not root); ";
            continue;
        }
        struct stat planted {};
        const bool was_there = ::lstat(path.c_str(), &planted) == 0;
        // A FIFO would keep a blocking open waiting for a writer for good.
        const Taken taken = answer_despite_fifo(path, [&] { return take_lock(socket.port()); });
        if (c.locks) {
            ASSERT_TRUE(taken.lock) << taken.refusal;
            struct stat now {};
            ASSERT_EQ(::lstat(path.c_str(), &now), 0);
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(now.st_uid, was_there ? planted.st_uid : ::geteuid());
            EXPECT_TRUE(locked(path));
        } else {
            EXPECT_FALSE(taken.lock) << "taken";
            EXPECT_NE(taken.refusal.find(path), std::string::npos) << taken.refusal;
            EXPECT_NE(taken.refusal.find("remove it"), std::string::npos) << taken.refusal;
            EXPECT_FALSE(std::filesystem::exists(inside)) << "made through the link";
        }
    }
    std::filesystem::remove_all(path);
    if (!left_out.empty()) GTEST_SKIP() << "left out: " << left_out;
}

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
