// Memory of the launcher against the web engine's own MiniBrowser: the
// proportional set size (PSS) of each program and all of its web processes,
// with the site's library page open (reached from the start page through its
// link); the launcher signed in and holding three finished downloads. Then
// the peak anonymous memory of the launcher's own process while it downloads
// a 512 MiB game. The last line is the result:
//   memory: ours <MiB>, minibrowser <MiB>, ratio=<ours/minibrowser>
//   bench_memory <launcher>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/credentials.h"
#include "tests/support/browser_process.h"
#include "tests/support/game_files.h"

namespace {

using namespace std::chrono_literals;
using namespace mervak;

constexpr std::uint64_t kSmallGame = 4ULL << 20;
constexpr std::uint64_t kLargeGame = 512ULL << 20;
constexpr std::uint64_t kLargeId = 4;
// Time for the page's timers and the web processes to settle after the load.
constexpr auto kSettle = 5s;
constexpr int kSamples = 5;
const std::string kLibrary = "/kitaplik";

// Three small torrent games (ids 1 to 3) and one of 512 MiB (id 4).
std::vector<test::SiteGame> games() {
    const auto small = test::default_games(kSmallGame);
    auto large = test::default_games(kLargeGame)[0];
    std::vector<test::SiteGame> all = {small[0], small[1], small[0], large};
    all[2].id = 3;
    all[2].label += " (3)";
    all[3].id = kLargeId;
    all[3].label += " (512 MiB)";
    return all;
}

bool fail(const std::string& what, const bench::Profile& profile) {
    std::fprintf(stderr, "memory: %s\n%s\n", what.c_str(),
                 test::read_file(profile.home() / "output.txt").c_str());
    return false;
}

// Hands `link` to the running launcher through a second launch.
bool second_launch(const std::string& launcher, const std::string& link, const bench::Profile& profile) {
    bench::Process second({launcher, link}, profile.environment(), profile.home() / "output.txt");
    return second.started() && second.wait(60s) == 0;
}

// Whether the game's files are complete in the folder the launcher gave it
// (one under the download folder, named after the game).
// Follows the "Kitaplık" link of the site's header (its second link) from
// the keyboard, as a user would, in the browser window that `search` finds
// (xdotool search arguments). Both browsers reach the library page this way,
// so both keep the start page they came from in their page history.
bool open_library(const test::TestSite& site, const std::string& search) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto before = bench::loads_of(site, kLibrary);
        const int status = std::system(
            ("window=$(xdotool search --onlyvisible " + search +
             " | head -n 1) && xdotool windowfocus --sync \"$window\" key --delay 100 Tab Tab Return")
                .c_str());
        if (status == 0 && bench::wait_for_load(site, kLibrary, before, 10s)) return true;
    }
    return false;
}

bool downloaded(test::TestSite& site, std::uint64_t id, const bench::Profile& profile) {
    const test::Game& game = *site.catalogue().files(id);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(profile.downloads(), ec)) {
        if (std::filesystem::exists(entry.path() / game.name) && test::game_matches(game, entry.path())) {
            return true;
        }
    }
    return false;
}

// After the settling time, the median of five samples a second apart: the
// web process's heap rises and falls with the page's timers.
std::uint64_t settled_pss_kib(pid_t root, const char* who) {
    std::this_thread::sleep_for(kSettle);
    std::vector<std::pair<std::uint64_t, std::string>> samples;
    for (int i = 0; i < kSamples; ++i) {
        if (i > 0) std::this_thread::sleep_for(1s);
        std::string detail;
        const auto pss = bench::tree_pss_kib(root, &detail);
        samples.emplace_back(pss, std::move(detail));
    }
    std::sort(samples.begin(), samples.end());
    const auto& middle = samples[samples.size() / 2];
    std::printf("%s: %s\n", who, middle.second.c_str());
    return middle.first;
}

double mib(std::uint64_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

// PSS of MiniBrowser with the library page open, in KiB.
std::optional<std::uint64_t> minibrowser_pss(const test::TestSite& site) {
    bench::Profile profile(site.url());
    const auto before = bench::loads_of(site, "/");
    bench::Process browser({bench::kMiniBrowser, site.url() + "/"}, profile.environment(),
                           profile.home() / "output.txt");
    if (!bench::wait_for_load(site, "/", before, 60s) ||
        !open_library(site, "--pid " + std::to_string(browser.pid()))) {
        fail("MiniBrowser did not open the library page", profile);
        return std::nullopt;
    }
    return settled_pss_kib(browser.pid(), "minibrowser");
}

struct Ours {
    std::uint64_t pss_kib = 0;
    std::uint64_t peak_anon_kib = 0;
};

// The launcher signed in, three downloads finished, the library page open:
// its PSS; then its own peak anonymous memory over a 512 MiB download.
std::optional<Ours> launcher_memory(test::TestSite& site, const std::string& launcher) {
    bench::Profile profile(site.url());
    std::filesystem::create_directories(profile.downloads());
    auto entry = platform::secret_service_store()->open("mervak-launcher", "oturum-jetonu");
    if (!std::holds_alternative<std::unique_ptr<platform::CredentialEntry>>(entry) ||
        std::get<0>(entry)->write(site.accounts().issue_token())) {
        fail("the session token cannot be stored in the Secret Service", profile);
        return std::nullopt;
    }

    const auto home_loads = bench::loads_of(site, "/");
    bench::Process running({launcher}, profile.environment(), profile.home() / "output.txt");
    if (!bench::wait_for_load(site, "/", home_loads, 60s)) {
        fail("the launcher did not load the start page", profile);
        return std::nullopt;
    }
    for (std::uint64_t id = 1; id <= 3; ++id) {
        if (!second_launch(launcher, fmt::format("mervak://indir/{}", id), profile)) {
            fail("a second launch did not hand over its link", profile);
            return std::nullopt;
        }
    }
    if (!test::wait_until(
            [&] {
                return downloaded(site, 1, profile) && downloaded(site, 2, profile) &&
                       downloaded(site, 3, profile);
            },
            300s)) {
        fail("the three downloads did not finish", profile);
        return std::nullopt;
    }
    if (!open_library(site, "--name '^MERVAK$'")) {
        fail("the launcher did not open the library page", profile);
        return std::nullopt;
    }
    Ours ours;
    ours.pss_kib = settled_pss_kib(running.pid(), "ours");

    if (!second_launch(launcher, fmt::format("mervak://indir/{}", kLargeId), profile)) {
        fail("a second launch did not hand over its link", profile);
        return std::nullopt;
    }
    std::atomic<bool> done{false};
    std::thread checker(
        [&] { done = test::wait_until([&] { return downloaded(site, kLargeId, profile); }, 600s); });
    const auto deadline = std::chrono::steady_clock::now() + 601s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        ours.peak_anon_kib =
            std::max(ours.peak_anon_kib, bench::proc_kib(running.pid(), "status", "RssAnon"));
        std::this_thread::sleep_for(10ms);
    }
    checker.join();
    if (!done) {
        fail("the 512 MiB download did not finish", profile);
        return std::nullopt;
    }
    return ours;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_memory <launcher>\n");
        return 2;
    }
    test::TestSite site(test::TestSiteOptions{"127.0.0.1", 0, games(), {}, {}});
    // One after the other: pages of libraries that both map would otherwise
    // be shared between them and counted half for each.
    const auto minibrowser = minibrowser_pss(site);
    const auto ours = minibrowser ? launcher_memory(site, argv[1]) : std::nullopt;
    if (!ours) return 1;
    std::printf("launcher peak anonymous memory during a 512 MiB download: %.0f MiB\n",
                mib(ours->peak_anon_kib));
    std::printf("%s\n",
                fmt::format("memory: ours {:.0f}, minibrowser {:.0f}, ratio={:.2f}", mib(ours->pss_kib),
                            mib(*minibrowser), mib(ours->pss_kib) / mib(*minibrowser))
                    .c_str());
    return 0;
}
