// mervak-test-site: the local test site as a program of its own, for the run
// command and for tests that drive the launcher from outside.
//
//   mervak-test-site [--host 127.0.0.1] [--port 8099] [--game-size 4M] [--files DIR]
//                    [--more-games N] [--seed-limit ID:KIB]...
//
// --more-games adds up to 3 torrent games (ids 4, 5, 6); --seed-limit makes
// the seeder send game ID at no more than KIB KiB per second, so that a
// download of it stays running for a while (screenshots, manual tries).
//
// Prints "mervak-test-site: <address>" on standard output once it listens and
// every game is seeded, then serves until SIGINT or SIGTERM. A port that
// another site holds, or a program that takes no lock listens on, is waited
// for, with a line on standard error that says so; SIGINT or SIGTERM ends
// that wait too.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <libtorrent/session.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "tests/support/site/test_site.h"

namespace {

int usage() {
    std::cerr << "usage: mervak-test-site [--host ADDRESS] [--port N (0: any free port)] "
                 "[--game-size BYTES[K|M|G]] [--files DIR] [--more-games 0-3] [--seed-limit ID:KIB]...\n";
    return 2;
}

// "4M" -> 4 MiB; nothing for text that is not a size.
std::optional<std::uint64_t> size_of(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
                unit = 1ULL << 10;
                break;
            case 'M':
                unit = 1ULL << 20;
                break;
            case 'G':
                unit = 1ULL << 30;
                break;
            default:
                break;
        }
    }
    if (unit != 1) text.remove_suffix(1);
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoull(std::string(text)) * unit;
}

bool digits(std::string_view text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "ID:KIB" -> {ID, KIB}; nothing for text of another form.
std::optional<std::pair<std::uint64_t, int>> seed_limit_of(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !digits(text.substr(0, colon)) ||
        !digits(text.substr(colon + 1))) {
        return std::nullopt;
    }
    return std::pair{std::stoull(std::string(text.substr(0, colon))),
                     std::stoi(std::string(text.substr(colon + 1)))};
}

// The seeder's upload limit for one game; false when the site has no such torrent game.
bool limit_seeding(mervak::test::TestSite& site, std::uint64_t id, int kib) {
    const auto* game = site.catalogue().files(id);
    if (game == nullptr) return false;
    const lt::sha1_hash hash(game->info_hash.data());
    const auto handle = site.catalogue().seeder().session().find_torrent(hash);
    if (!handle.is_valid()) return false;
    handle.set_upload_limit(kib * 1024);
    return true;
}

// SIGINT and SIGTERM, taken by a thread of their own from the program's
// first moment. Before the site serves, it may wait long (for its port, or
// writing its games) and holds nothing that needs an orderly end: a signal
// then ends the program as the signal's own default would. Once the site
// serves, a signal ends wait(), and main takes the site down.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        // Blocked before any other thread starts, so that every thread of
        // the site inherits the mask and the signals reach sigwait only.
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        // Detached: on a failed start main returns while it still waits.
        std::thread([this] { take(); }).detach();
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on a signal ends wait() instead of the program.
    void serving() {
        std::lock_guard lock(mutex_);
        serving_ = true;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return signal_ != 0; });
    }

private:
    void take() {
        int signal = 0;
        sigwait(&set_, &signal);
        std::lock_guard lock(mutex_);
        if (!serving_) {
            // The default action even where it was ignored: a shell starts
            // a background job with SIGINT ignored.
            std::signal(signal, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
            std::raise(signal);
        }
        signal_ = signal;
        stopped_.notify_all();
    }

    sigset_t set_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool serving_ = false;
    int signal_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    StopSignals stop;
    mervak::test::TestSiteOptions options;
    std::uint64_t game_size = mervak::test::kDefaultGameBytes;
    std::size_t more_games = 0;
    std::vector<std::pair<std::uint64_t, int>> seed_limits;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--host") {
            options.host = value;
        } else if (arg == "--port") {
            const bool digits = !value.empty() && value.size() <= 5 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoul(value) > 65535) return usage();
            options.port = static_cast<std::uint16_t>(std::stoul(value));
        } else if (arg == "--game-size") {
            const auto size = size_of(value);
            if (!size || *size == 0) return usage();
            game_size = *size;
        } else if (arg == "--more-games") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '3') return usage();
            more_games = static_cast<std::size_t>(value[0] - '0');
        } else if (arg == "--seed-limit") {
            const auto limit = seed_limit_of(value);
            if (!limit) return usage();
            seed_limits.push_back(*limit);
        } else if (arg == "--files") {
            options.files = value;
        } else {
            return usage();
        }
    }
    options.games = mervak::test::default_games(game_size, more_games);

    try {
        mervak::test::TestSite site(std::move(options));
        stop.serving();
        for (const auto& [id, kib] : seed_limits) {
            if (!limit_seeding(site, id, kib)) {
                std::cerr << "mervak-test-site: no torrent game " << id << "\n";
                return 2;
            }
        }
        std::cout << "mervak-test-site: " << site.url() << std::endl;
        stop.wait();
    } catch (const std::exception& e) {
        std::cerr << "mervak-test-site: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
