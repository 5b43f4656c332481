// Time from exec to the site's start page loaded (its load event, reported
// to the test site by the page), for the launcher and for the web engine's
// own MiniBrowser opening the same page, on the same X server, alternating,
// each round in a fresh profile. The last line is the result (medians):
//   startup: ours p50=<ms>, minibrowser p50=<ms>, ratio=<ours/minibrowser>
//   bench_startup <launcher> [rounds=10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/browser_process.h"

namespace {

using namespace std::chrono_literals;
using namespace mervak;

// Milliseconds from exec to the load report of the start page, or nothing.
std::optional<double> time_to_start_page(const test::TestSite& site, const std::vector<std::string>& argv,
                                         const bench::Profile& profile) {
    const std::size_t before = bench::loads_of(site, "/");
    const auto started = std::chrono::steady_clock::now();
    bench::Process process(argv, profile.environment(), profile.home() / "output.txt");
    if (!process.started() || !bench::wait_for_load(site, "/", before, 60s)) {
        std::fprintf(stderr, "%s did not load the start page:\n%s\n", argv[0].c_str(),
                     test::read_file(profile.home() / "output.txt").c_str());
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup <launcher> [rounds]\n");
        return 2;
    }
    const std::string launcher = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    test::TestSite site(test::TestSiteOptions{"127.0.0.1", 0, {}, {}, {}});
    const std::string start_page = site.url() + "/";

    std::vector<double> ours, minibrowser;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool our_turn = (round + turn) % 2 == 0;
            bench::Profile profile(site.url());
            const auto ms = our_turn ? time_to_start_page(site, {launcher}, profile)
                                     : time_to_start_page(site, {bench::kMiniBrowser, start_page}, profile);
            if (!ms) return 1;
            (our_turn ? ours : minibrowser).push_back(*ms);
            std::printf("round %d: %s %.0f ms\n", round + 1, our_turn ? "ours" : "minibrowser", *ms);
            std::fflush(stdout);
        }
    }
    const double ours_p50 = bench::median(ours);
    const double mini_p50 = bench::median(minibrowser);
    std::printf("%s\n", fmt::format("startup: ours p50={:.0f}, minibrowser p50={:.0f}, ratio={:.2f}",
                                    ours_p50, mini_p50, ours_p50 / mini_p50)
                            .c_str());
    return 0;
}
