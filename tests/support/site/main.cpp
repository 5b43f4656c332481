// mervak-test-site: the local test site as a program of its own, for the run
// command and for tests that drive the launcher from outside.
//
//   mervak-test-site [--host 127.0.0.1] [--port 8099] [--game-size 4M] [--files DIR]
//
// Prints "mervak-test-site: <address>" on standard output once it listens and
// every game is seeded, then serves until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <signal.h>
#include <string>
#include <string_view>

#include "tests/support/site/test_site.h"

namespace {

int usage() {
    std::cerr << "usage: mervak-test-site [--host ADDRESS] [--port N (0: any free port)] "
                 "[--game-size BYTES[K|M|G]] [--files DIR]\n";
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

}  // namespace

int main(int argc, char** argv) {
    mervak::test::TestSiteOptions options;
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
            options.games = mervak::test::default_games(*size);
        } else if (arg == "--files") {
            options.files = value;
        } else {
            return usage();
        }
    }

    // The signals are taken by sigwait below, on this thread only: every
    // thread the site starts inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        mervak::test::TestSite site(std::move(options));
        std::cout << "mervak-test-site: " << site.url() << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "mervak-test-site: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
