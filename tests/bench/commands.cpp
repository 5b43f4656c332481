// The `downloads` command with 200 downloads registered in the real engine,
// timed from the page call to its answer in a real window that also runs the
// bridge script; in the same run, the round trip of a command that does
// nothing.
//   commands: downloads(200) p50=<us> p99=<us>, noop p50=<us>, ratio=<downloads p50/noop p50>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/signin/token_store.h"
#include "shell/app_state.h"
#include "shell/commands/invoke_handler.h"
#include "shell/main_window.h"
#include "shell/managed_state.h"
#include "tests/support/game_files.h"
#include "tests/support/keys_from_origin.h"
#include "tests/support/main_loop.h"
#include "tests/support/origin_server.h"
#include "tests/support/temp_dir.h"
#include "webview/app.h"

namespace {

using nlohmann::json;

// Each download is a separate game with one 64 KiB file, so the downloads answer lists 200
// entries.
constexpr int kDownloads = 200;
// The default count of timed calls per command; the first argument replaces it.
constexpr int kRounds = 2000;
// Untimed calls of each command made before sampling, passed to __bench.
constexpr int kWarmUp = 100;

// Injected into the page. It sets the title "BENCH:ready" on load. __bench then times downloads
// and then noop, one awaited call per sample in microseconds, and stores the JSON result in
// window.__result. Finally it sets "BENCH:done", which main waits for. percentile reads index
// floor(n*p), capped at n-1: with 2000 samples p99 is sorted[1980].
constexpr const char* kBench = R"JS((function () {
  function percentile(samples, p) {
    const sorted = samples.slice().sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  }
  window.__bench = async function (rounds, warmUp) {
    const api = window.__MERVAK_INTERNALS__;
    const measure = async (command) => {
      for (let i = 0; i < warmUp; ++i) await api.invoke(command, {});
      const samples = [];
      let length = 0;
      for (let i = 0; i < rounds; ++i) {
        const t = performance.now();
        const answer = await api.invoke(command, {});
        samples.push((performance.now() - t) * 1000);
        length = Array.isArray(answer) ? answer.length : 0;
      }
      return { samples, length };
    };
    const downloads = await measure('downloads');
    const noop = await measure('noop');
    window.__result = JSON.stringify({
      downloads_p50: percentile(downloads.samples, 0.5), downloads_p99: percentile(downloads.samples, 0.99),
      noop_p50: percentile(noop.samples, 0.5), noop_p99: percentile(noop.samples, 0.99),
      listed: downloads.length
    });
    document.title = 'BENCH:done';
  };
  window.addEventListener('load', () => { document.title = 'BENCH:ready'; });
})();)JS";

// Prints the reason and returns 1, so every early return from main reports failure.
int fail(const std::string& why) {
    std::fprintf(stderr, "commands: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mervak;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : kRounds;
    // Holds the download folder and the source files of the games.
    test::TempDir home;

    // The launcher's state with its engine started and 200 downloads added.
    Settings settings = Settings::defaults();
    // A loopback address, so API and announce requests stay on this machine.
    settings.server = "http://127.0.0.1:9";
    settings.download_dir = home.path() / "indirilenler";
    auto api = ApiClient::create(settings);
    if (!api) return fail(api.error().message());
    auto state = std::make_shared<shell::AppState>(
        settings, std::move(api).value(), std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load())));
    // Published before any command runs, because the commands take the state from managed_state,
    // which is nullptr until then.
    shell::manage_state(state);
    auto manager = state->downloads();
    if (!manager) return fail(manager.error().message());
    for (int i = 0; i < kDownloads; ++i) {
        const auto game =
            test::make_game(home.path() / "kaynak", fmt::format("oyun-{}", i), {{"veri.bin", 64 * 1024}},
                            "http://127.0.0.1:9/announce", static_cast<std::uint64_t>(i + 1));
        auto added = (*manager)->add_torrent(game.torrent, fmt::format("Oyun {}", i),
                                             static_cast<std::uint64_t>(i + 1));
        if (!added) return fail(added.error().message());
    }

    // Serves the library page the window opens.
    test::OriginServer server;
    // These headers make the page cross-origin isolated, which gives it a finer performance.now().
    const std::vector<std::pair<std::string, std::string>> isolated = {
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Embedder-Policy", "require-corp"},
        {"Cross-Origin-Resource-Policy", "same-origin"}};
    server.page("/kitaplik", "text/html", "<!doctype html><html><body>bench</body></html>", isolated);
    // Port 0 lets the system choose a port; a returned 0 means listening failed.
    const auto port = server.listen("127.0.0.1", 0);
    if (port == 0) return fail("no port");
    const std::string origin = fmt::format("http://127.0.0.1:{}/", port);

    webview::AppConfig config;
    config.product_name = "MERVAK";
    config.version = "1.0.0";
    config.identifier = "example.mervak.bench";
    // Only "downloads" and "noop" are allowed, and only from this origin, which is the origin the
    // window loads.
    config.permissions = std::make_shared<mervak::test::KeysFromOrigin>(
        std::set<std::string, std::less<>>{"downloads", "noop"}, origin);
    webview::CommandTable commands = shell::invoke_handler();
    // Resolves null at once, which gives the round-trip floor that downloads is compared with.
    commands.add("noop", [](webview::Call call) { call.resolve(nullptr); });
    auto app = webview::AppBuilder().commands(std::move(commands)).build(std::move(config));
    if (!app) return fail(app.error().message);

    // The launcher's window, with the bridge script, on a library page.
    auto options = shell::main_window_options(webview::WindowUrl::remote(origin + "kitaplik"));
    // Appended after the bridge script, so the launcher's window options are otherwise left
    // unchanged.
    options.initialisation_scripts.push_back(kBench);
    auto window = app->create_window(options);
    // Fails when the window could not be made or the page never reported ready.
    if (!window || !test::wait_for_title(**window, "BENCH:ready")) return fail("the page did not load");
    (*window)->eval(fmt::format("window.__bench({}, {})", rounds, kWarmUp));
    // All rounds of both commands must finish within ten minutes.
    if (!test::wait_for_title(**window, "BENCH:done", std::chrono::minutes(10))) return fail("no result");
    // A missing result parses as "{}", so every figure below falls back to 0.
    const auto r = json::parse(test::evaluate(**window, "window.__result").value_or("{}"));
    const double downloads_p50 = r.value("downloads_p50", 0.0);
    const double noop_p50 = r.value("noop_p50", 0.0);
    std::printf("rounds: %d of each after %d to warm up; downloads listed: %d\n", rounds, kWarmUp,
                r.value("listed", 0));
    std::printf("noop p99=%.0f us\n", r.value("noop_p99", 0.0));
    // The ratio is 0 when noop p50 is 0, which avoids a division by zero; for example, 900 us
    // against 300 us prints 3.00.
    std::printf("commands: downloads(%d) p50=%.0f p99=%.0f, noop p50=%.0f, ratio=%.2f\n", kDownloads,
                downloads_p50, r.value("downloads_p99", 0.0), noop_p50,
                noop_p50 > 0 ? downloads_p50 / noop_p50 : 0.0);
    // Flushed by hand because std::_Exit does not flush stdio buffers.
    std::fflush(stdout);
    // The engine is left running, as the launcher leaves it.
    std::_Exit(0);
}
