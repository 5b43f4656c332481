// Download speed of the download manager against the strongest peers at
// hand, aria2c and transmission-cli, on the same swarm: a 512 MiB game of
// several files, seeded by a separate process (seeder and tracker, started
// afresh for every download), downloaded in turn by each into a fresh
// folder, for a number of rounds with the order rotating. Beside them, the physical limit: the same
// bytes written to the same file system in large sequential writes, each
// file made durable with fdatasync. The manager's CPU time is its own
// process's; the seeder runs elsewhere.
//   bench_torrent [rounds]
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "core/downloads/download_manager.h"
#include "tests/support/game_files.h"
#include "tests/support/seeder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tracker.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;
using namespace mervak;
using namespace mervak::test;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

const std::vector<GameFile> kFiles = {
    {"oyun.pak", 200 * 1024 * 1024},
    {"veri/dunya.dat", 150 * 1024 * 1024},
    {"veri/sesler.dat", 100 * 1024 * 1024},
    {"veri/doku.dat", 50 * 1024 * 1024},
    {"belgeler/kilavuz.pdf", 12 * 1024 * 1024 - 4321},
    {"oyun.exe", 4321},
};

std::uint64_t total_bytes() {
    std::uint64_t sum = 0;
    for (const auto& f : kFiles) sum += f.size;
    return sum;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The address the swarm lives on: a local IPv4 address other than loopback,
// because transmission never connects to a 127.x peer a tracker names. The
// traffic still stays inside the machine. Without one, loopback, and
// transmission sits out.
std::string swarm_address() {
    ifaddrs* list = nullptr;
    std::string found;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0 ||
                (a->ifa_flags & IFF_LOOPBACK) != 0) {
                continue;
            }
            char text[INET_ADDRSTRLEN];
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
                found = text;
            }
        }
        ::freeifaddrs(list);
    }
    return found;
}

// The seeding side, in a child process: writes the game, seeds it, writes
// the .torrent file, says "ready" and seeds until the parent goes away.
[[noreturn]] void serve(const fs::path& dir, const std::string& address, int ready_fd, int stop_fd) {
    Tracker tracker(address);
    Seeder seeder(address);
    const auto game = make_game(dir / "kaynak", "buyuk-oyun", kFiles, tracker.announce_url(), 2024);
    seeder.seed(game);
    std::ofstream(dir / "oyun.torrent", std::ios::binary) << game.torrent;
    (void)!::write(ready_fd, "r", 1);
    char c;
    while (::read(stop_fd, &c, 1) > 0) {
    }
    std::_Exit(0);
}

// A seeding child process (serve) for as long as it lives.
class Swarm {
public:
    Swarm(const fs::path& dir, const std::string& address) : dir_(dir) {
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) {
            std::exit(1);
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            serve(dir, address, ready[1], stop[0]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char c;
        if (::read(ready[0], &c, 1) != 1) {
            fmt::print(stderr, "seeder did not start\n");
            std::exit(1);
        }
        ::close(ready[0]);
        torrent_ = read_file(torrent_file());
    }
    ~Swarm() {
        ::close(stop_);
        ::waitpid(child_, nullptr, 0);
    }
    Swarm(const Swarm&) = delete;
    Swarm& operator=(const Swarm&) = delete;

    fs::path torrent_file() const { return dir_ / "oyun.torrent"; }
    const std::string& torrent() const { return torrent_; }

private:
    fs::path dir_;
    pid_t child_ = -1;
    int stop_ = -1;
    std::string torrent_;
};

struct Run {
    double seconds = 0;
    double cpu = 0;
};

[[noreturn]] void fail(const std::string& who, const std::string& why) {
    fmt::print(stderr, "{}: {}\n", who, why);
    std::exit(1);
}

Run run_manager(const std::string& torrent, const fs::path& folder) {
    auto manager = DownloadManager::create(folder);
    if (!manager) {
        fail("manager", manager.error().message());
    }
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto id = (*manager)->add_torrent(torrent, "Büyük Oyun", 1);
    if (!id) {
        fail("manager", id.error().message());
    }
    const bool done = wait_until(
        [&] {
            const auto s = (*manager)->status(*id);
            return s && s->finished;
        },
        std::chrono::seconds(600));
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = cpu_seconds();
    if (!done) {
        const auto s = (*manager)->status(*id);
        fail("manager", s ? fmt::format("did not finish: {}, {} of {} bytes", s->state, s->progress_bytes,
                                        s->total_bytes)
                          : std::string("did not finish"));
    }
    return {std::chrono::duration<double>(t1 - t0).count(), cpu1 - cpu0};
}

Run run_aria2c(const fs::path& torrent_file, const fs::path& folder) {
    const std::string command = fmt::format(
        "aria2c --quiet=true --dir='{}' --seed-time=0 --enable-dht=false --enable-dht6=false "
        "--bt-enable-lpd=false --enable-peer-exchange=false --file-allocation=none "
        "--summary-interval=0 '{}'",
        folder.string(), torrent_file.string());
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) {
        fail("aria2c", fmt::format("exit status {}", status));
    }
    return {std::chrono::duration<double>(t1 - t0).count(), 0};
}

// A TCP port nobody listens on now, chosen by the system: transmission-cli
// otherwise listens on its fixed default port.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("transmission", "no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// transmission-cli seeds on after the download and never exits by itself:
// its finish script marks the end, and then it is stopped. Its settings
// (a configuration folder of its own) switch off what aria2c does without
// too: DHT, local peer discovery, peer exchange, port mapping; and uTP, so
// that it moves the bytes over TCP as the others do (it is no faster here
// with uTP).
Run run_transmission(const fs::path& torrent_file, const fs::path& folder) {
    const fs::path config = folder.parent_path() / (folder.filename().string() + "-transmission");
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"dht-enabled": false, "lpd-enabled": false,
        "pex-enabled": false, "port-forwarding-enabled": false, "utp-enabled": false, "message-level": 0})";
    const fs::path done = config / "done";
    const fs::path script = config / "finished.sh";
    std::ofstream(script) << fmt::format("#!/bin/sh\ntouch '{}'\n", done.string());
    fs::permissions(script, fs::perms::owner_all);
    const std::string port = std::to_string(free_port());

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int log = ::open((config / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execlp("transmission-cli", "transmission-cli", "-g", config.c_str(), "-w", folder.c_str(), "-f",
                 script.c_str(), "-p", port.c_str(), "-M", "-D", "-U", torrent_file.c_str(), nullptr);
        std::_Exit(127);
    }
    int status = 0;
    const bool finished =
        wait_until([&] { return fs::exists(done) || ::waitpid(child, &status, WNOHANG) == child; },
                   std::chrono::seconds(600));
    const auto t1 = std::chrono::steady_clock::now();
    const bool ok = finished && fs::exists(done);
    if (ok || !finished) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
    }
    if (!ok) {
        fail("transmission",
             fmt::format("did not finish (status {}); its output: {}", status, (config / "log").string()));
    }
    fs::remove_all(config);
    return {std::chrono::duration<double>(t1 - t0).count(), 0};
}

// The whole game in memory, read once from the seeder's copy, so that the
// disk's run times writing alone.
std::vector<std::string> game_bytes(const Game& game) {
    std::vector<std::string> bytes;
    for (const auto& file : game.files) {
        bytes.push_back(read_file(game.save_path / game.name / file.path));
    }
    return bytes;
}

// The file system's own speed for the same bytes: each file written in large
// sequential writes and made durable before the next.
Run run_disk(const Game& game, const std::vector<std::string>& bytes, const fs::path& folder) {
    constexpr std::size_t kChunk = 8 << 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < game.files.size(); ++i) {
        const fs::path path = folder / game.name / game.files[i].path;
        fs::create_directories(path.parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            fail("disk", "cannot create " + path.string());
        }
        const std::string& data = bytes[i];
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t n = ::write(fd, data.data() + at, std::min(kChunk, data.size() - at));
            if (n <= 0) {
                fail("disk", "cannot write " + path.string());
            }
            at += static_cast<std::size_t>(n);
        }
        if (::fdatasync(fd) != 0 || ::close(fd) != 0) {
            fail("disk", "cannot sync " + path.string());
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), 0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    TempDir scratch;
    // The engine's DHT state of this run stays out of the user's cache.
    ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);

    const std::string address = swarm_address();
    if (address.empty()) {
        fmt::print(stderr, "no local address other than loopback: transmission cannot take part\n");
    }
    const std::string swarm_host = address.empty() ? "127.0.0.1" : address;
    // The game's bytes, written by a first swarm, for the disk's runs and the
    // checks.
    const Game game = [&] {
        Swarm first(scratch.path(), swarm_host);
        return Game{scratch.path() / "kaynak", "buyuk-oyun", kFiles, first.torrent(), {}, 2024};
    }();

    const double mib = static_cast<double>(total_bytes()) / kMiB;
    const auto bytes = game_bytes(game);
    enum Contender { kManager, kAria2c, kTransmission, kDisk, kContenders };
    const char* const names[kContenders] = {"manager", "aria2c", "transmission", "disk"};
    std::vector<double> rates[kContenders];
    double manager_cpu = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < kContenders; ++turn) {
            // Each round starts with the next contender, so that none always
            // finds the page cache in the state another one left it.
            const auto who = static_cast<Contender>((turn + round) % kContenders);
            if (who == kTransmission && address.empty()) {
                continue;
            }
            const auto folder = scratch.path() / fmt::format("indirme-{}-{}", round, turn);
            fs::create_directories(folder);
            // Every client meets a swarm of its own, fresh: a tracker that
            // still names the peers of earlier runs, long gone, would hold
            // back whoever comes later.
            std::optional<Swarm> swarm;
            if (who != kDisk) swarm.emplace(scratch.path(), swarm_host);
            Run run;
            switch (who) {
                case kManager:
                    run = run_manager(swarm->torrent(), folder);
                    break;
                case kAria2c:
                    run = run_aria2c(swarm->torrent_file(), folder);
                    break;
                case kTransmission:
                    run = run_transmission(swarm->torrent_file(), folder);
                    break;
                default:
                    run = run_disk(game, bytes, folder);
                    break;
            }
            const fs::path game_folder = who == kManager ? folder / "Büyük Oyun" : folder;
            std::string why;
            if (!game_matches(game, game_folder, &why)) {
                fail(names[who], why);
            }
            const double rate = mib / run.seconds;
            rates[who].push_back(rate);
            if (who == kManager) manager_cpu += run.cpu;
            fmt::print("round {} {:12}: {:7.3f} s, {:8.1f} MiB/s{}\n", round + 1, names[who], run.seconds,
                       rate, who == kManager ? fmt::format(", cpu {:.3f} s", run.cpu) : "");
            std::fflush(stdout);
            fs::remove_all(folder);
        }
    }
    double rate[kContenders];
    for (int i = 0; i < kContenders; ++i) rate[i] = rates[i].empty() ? 0 : median(rates[i]);
    const double gib = static_cast<double>(total_bytes()) * rounds / (kMiB * 1024.0);
    fmt::print("manager cpu {:.2f} s/GiB\n", manager_cpu / gib);
    fmt::print(
        "torrent: manager {:.1f}, aria2c {:.1f}, transmission {:.1f}, disk {:.1f}, ratio={:.2f}, "
        "of_disk={:.2f}\n",
        rate[kManager], rate[kAria2c], rate[kTransmission], rate[kDisk],
        rate[kManager] / std::max(rate[kAria2c], rate[kTransmission]), rate[kManager] / rate[kDisk]);
    return 0;
}
