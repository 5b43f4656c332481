// Download speed of the download manager against aria2c: a 512 MiB game of
// several files, seeded from 127.0.0.1 by a separate process (seeder and
// tracker), downloaded in turn by each into a fresh folder, for a number of
// rounds with the order alternating. The manager's CPU time is its own
// process's; the seeder runs elsewhere.
//   bench_torrent [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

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

// The seeding side, in a child process: writes the game, seeds it, writes
// the .torrent file, says "ready" and seeds until the parent goes away.
[[noreturn]] void serve(const fs::path& dir, int ready_fd, int stop_fd) {
    Tracker tracker;
    Seeder seeder;
    const auto game = make_game(dir / "kaynak", "buyuk-oyun", kFiles, tracker.announce_url(), 2024);
    seeder.seed(game);
    std::ofstream(dir / "oyun.torrent", std::ios::binary) << game.torrent;
    (void)!::write(ready_fd, "r", 1);
    char c;
    while (::read(stop_fd, &c, 1) > 0) {
    }
    std::_Exit(0);
}

struct Run {
    double seconds = 0;
    double cpu = 0;
};

Run run_manager(const std::string& torrent, const fs::path& folder) {
    auto manager = DownloadManager::create(folder);
    if (!manager) {
        fmt::print(stderr, "manager: {}\n", manager.error().message());
        std::exit(1);
    }
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto id = (*manager)->add_torrent(torrent, "Büyük Oyun", 1);
    if (!id) {
        fmt::print(stderr, "manager: {}\n", id.error().message());
        std::exit(1);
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
        fmt::print(stderr, "manager: did not finish\n");
        std::exit(1);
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
        fmt::print(stderr, "aria2c: exit status {}\n", status);
        std::exit(1);
    }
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

    int ready[2];
    int stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) {
        return 1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        serve(scratch.path(), ready[1], stop[0]);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char c;
    if (::read(ready[0], &c, 1) != 1) {
        fmt::print(stderr, "seeder did not start\n");
        return 1;
    }
    const auto torrent_file = scratch.path() / "oyun.torrent";
    std::ifstream in(torrent_file, std::ios::binary);
    const std::string torrent{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Game game{scratch.path() / "kaynak", "buyuk-oyun", kFiles, torrent, {}, 2024};

    const double mib = static_cast<double>(total_bytes()) / kMiB;
    std::vector<double> manager_rates;
    std::vector<double> aria2c_rates;
    double manager_cpu = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool manager_turn = (turn == 0) == (round % 2 == 0);
            const auto folder = scratch.path() / fmt::format("indirme-{}-{}", round, turn);
            fs::create_directories(folder);
            const Run run = manager_turn ? run_manager(torrent, folder) : run_aria2c(torrent_file, folder);
            const fs::path game_folder = manager_turn ? folder / "Büyük Oyun" : folder;
            std::string why;
            if (!game_matches(game, game_folder, &why)) {
                fmt::print(stderr, "{}: {}\n", manager_turn ? "manager" : "aria2c", why);
                return 1;
            }
            const double rate = mib / run.seconds;
            (manager_turn ? manager_rates : aria2c_rates).push_back(rate);
            if (manager_turn) manager_cpu += run.cpu;
            fmt::print("round {} {:8}: {:7.3f} s, {:8.1f} MiB/s{}\n", round + 1,
                       manager_turn ? "manager" : "aria2c", run.seconds, rate,
                       manager_turn ? fmt::format(", cpu {:.3f} s", run.cpu) : "");
            std::fflush(stdout);
            fs::remove_all(folder);
        }
    }
    ::close(stop[1]);
    ::waitpid(child, nullptr, 0);

    const double manager_rate = median(manager_rates);
    const double aria2c_rate = median(aria2c_rates);
    const double gib = static_cast<double>(total_bytes()) * rounds / (kMiB * 1024.0);
    fmt::print("torrent: manager {:.1f}, aria2c {:.1f}, ratio={:.2f}, manager cpu {:.2f}\n", manager_rate,
               aria2c_rate, manager_rate / aria2c_rate, manager_cpu / gib);
    return 0;
}
