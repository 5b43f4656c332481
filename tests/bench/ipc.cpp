// Page-to-native round trips against fetch from a loopback server, from the
// same page of a real window: 10,000 calls of a command that answers a small
// JSON object, then 10,000 fetches of the same JSON.
//   ipc: call p50=<us> p99=<us>, fetch p50=<us>, ratio=<fetch/call>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tests/support/keys_from_origin.h"
#include "tests/support/main_loop.h"
#include "tests/support/origin_server.h"
#include "webview/app.h"

namespace {

using nlohmann::json;

constexpr int kRounds = 10000;
constexpr int kWarmUp = 300;

const json kAnswer = {{"id", 7}, {"state", "İndiriliyor"}, {"percent", 42.5}, {"finished", false}};

// Runs both loops in the page; each sample is one awaited round trip.
constexpr const char* kBench = R"JS((function () {
  function percentile(samples, p) {
    const sorted = samples.slice().sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  }
  window.__bench = async function (rounds, warmUp) {
    const api = window.__MERVAK_INTERNALS__;
    const call = () => api.invoke('bench', {});
    const get = () => fetch('/data.json', { cache: 'no-store' }).then(r => r.json());
    const measure = async (fn) => {
      for (let i = 0; i < warmUp; ++i) await fn();
      const samples = [];
      for (let i = 0; i < rounds; ++i) {
        const t = performance.now();
        await fn();
        samples.push((performance.now() - t) * 1000);
      }
      return samples;
    };
    const calls = await measure(call);
    const fetches = await measure(get);
    window.__result = JSON.stringify({
      call_p50: percentile(calls, 0.5), call_p99: percentile(calls, 0.99),
      fetch_p50: percentile(fetches, 0.5), fetch_p99: percentile(fetches, 0.99),
      isolated: !!window.crossOriginIsolated,
      shortest: calls.reduce((m, x) => Math.min(m, x), Infinity)
    });
    document.title = 'BENCH:done';
  };
  window.addEventListener('load', () => { document.title = 'BENCH:ready'; });
})();)JS";

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : kRounds;
    mervak::test::OriginServer server;
    // Cross-origin isolation gives the page a finer performance.now().
    const std::vector<std::pair<std::string, std::string>> isolated = {
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Embedder-Policy", "require-corp"},
        {"Cross-Origin-Resource-Policy", "same-origin"}};
    server.page("/page", "text/html", "<!doctype html><html><body>bench</body></html>", isolated);
    server.page("/data.json", "application/json", kAnswer.dump(), isolated);
    const auto port = server.listen("127.0.0.1", 0);
    if (port == 0) {
        std::fprintf(stderr, "ipc: no port\n");
        return 1;
    }
    const std::string origin = fmt::format("http://127.0.0.1:{}/", port);

    mervak::webview::AppConfig config;
    config.product_name = "bench";
    config.version = "1.0.0";
    config.identifier = "example.mervak.bench";
    config.permissions =
        std::make_shared<mervak::test::KeysFromOrigin>(std::set<std::string, std::less<>>{"bench"}, origin);
    mervak::webview::CommandTable commands;
    commands.add("bench", [](mervak::webview::Call call) { call.resolve(kAnswer); });
    auto app = mervak::webview::AppBuilder().commands(std::move(commands)).build(std::move(config));
    if (!app) {
        std::fprintf(stderr, "ipc: %s\n", app.error().message.c_str());
        return 1;
    }
    mervak::webview::WindowOptions options;
    options.label = "main";
    options.url = mervak::webview::WindowUrl::remote(origin + "page");
    options.initialisation_scripts = {kBench};
    auto window = app->create_window(options);
    if (!window || !mervak::test::wait_for_title(**window, "BENCH:ready")) {
        std::fprintf(stderr, "ipc: the page did not load\n");
        return 1;
    }
    (*window)->eval(fmt::format("window.__bench({}, {})", rounds, kWarmUp));
    if (!mervak::test::wait_for_title(**window, "BENCH:done", std::chrono::minutes(10))) {
        std::fprintf(stderr, "ipc: no result\n");
        return 1;
    }
    const auto r = json::parse(mervak::test::evaluate(**window, "window.__result").value_or("{}"));
    const double call_p50 = r.value("call_p50", 0.0);
    const double fetch_p50 = r.value("fetch_p50", 0.0);
    std::printf("rounds: %d calls and %d fetches after %d of each to warm up\n", rounds, rounds, kWarmUp);
    std::printf("page cross-origin isolated: %s\n", r.value("isolated", false) ? "yes" : "no");
    std::printf("shortest call: %.0f us\n", r.value("shortest", 0.0));
    std::printf("fetch p99=%.0f us\n", r.value("fetch_p99", 0.0));
    std::printf("ipc: call p50=%.0f p99=%.0f, fetch p50=%.0f, ratio=%.2f\n", call_p50,
                r.value("call_p99", 0.0), fetch_p50, call_p50 > 0 ? fetch_p50 / call_p50 : 0.0);
    return 0;
}
