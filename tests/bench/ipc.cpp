// Page-to-native round trips against fetch from a loopback server, from the
// same page of a real window: 10,000 calls of a command that answers a small
// JSON object, 10,000 bare script-message round trips (a handler of the same
// window in the page's own world that answers at once: no permission check,
// no JSON, no worker; the floor under any call) and 10,000 fetches of the
// same JSON. The three run in alternating blocks of 100, so that a change in
// the load of the machine falls on all of them alike.
//   ipc: call p50=<us> p99=<us>, bare p50=<us>, fetch p50=<us>, ratio=<fetch/call>, over_bare=<call/bare>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include "tests/support/keys_from_origin.h"
#include "tests/support/main_loop.h"
#include "tests/support/origin_server.h"
#include "webview/app.h"

namespace {

using nlohmann::json;

constexpr int kRounds = 10000;
constexpr int kWarmUp = 300;
constexpr int kBlocks = 100;
constexpr const char* kBareHandler = "bare";

const json kAnswer = {{"id", 7}, {"state", "İndiriliyor"}, {"percent", 42.5}, {"finished", false}};

// Runs the three loops in the page; each sample is one awaited round trip.
constexpr const char* kBench = R"JS((function () {
  function percentile(samples, p) {
    const sorted = samples.slice().sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  }
  // The page clock moves in steps (20 us in an isolated page), so most
  // samples share a few values; the median is placed within its step by the
  // share of samples below and at it, as for grouped data.
  function median(samples) {
    const sorted = samples.map((x) => Math.round(x * 10) / 10).sort((a, b) => a - b);
    let step = Infinity;
    for (let i = 1; i < sorted.length; ++i) {
      if (sorted[i] > sorted[i - 1]) step = Math.min(step, sorted[i] - sorted[i - 1]);
    }
    const half = sorted.length / 2;
    const value = sorted[Math.floor(half)];
    if (!isFinite(step)) return value;
    const below = sorted.findIndex((x) => x === value);
    const at = sorted.lastIndexOf(value) + 1 - below;
    return value - step / 2 + step * (half - below) / at;
  }
  const mean = (samples) => samples.reduce((s, x) => s + x, 0) / samples.length;
  window.__bench = async function (rounds, warmUp, blocks) {
    const api = window.__MERVAK_INTERNALS__;
    const bare = window.webkit.messageHandlers.bare;
    const kinds = {
      call: () => api.invoke('bench', {}),
      bare: () => bare.postMessage('bench'),
      fetch: () => fetch('/data.json', { cache: 'no-store' }).then(r => r.json())
    };
    const samples = { call: [], bare: [], fetch: [] };
    for (const name in kinds) {
      for (let i = 0; i < warmUp; ++i) await kinds[name]();
    }
    const perBlock = Math.max(1, Math.floor(rounds / blocks));
    for (let done = 0; done < rounds; done += perBlock) {
      const n = Math.min(perBlock, rounds - done);
      for (const name in kinds) {
        const fn = kinds[name];
        for (let i = 0; i < n; ++i) {
          const t = performance.now();
          await fn();
          samples[name].push((performance.now() - t) * 1000);
        }
      }
    }
    const result = { isolated: !!window.crossOriginIsolated };
    for (const name in samples) {
      result[name] = { p50: median(samples[name]), p99: percentile(samples[name], 0.99),
                       mean: mean(samples[name]), shortest: Math.min(...samples[name]) };
    }
    window.__result = JSON.stringify(result);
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
    // The floor: WebKit's own script-message round trip, answered at once
    // on the main thread with the message itself.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager((*window)->native_webview());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBareHandler, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::bare",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                         webkit_script_message_reply_return_value(reply, message);
                         return TRUE;
                     }),
                     nullptr);
    (*window)->eval(fmt::format("window.__bench({}, {}, {})", rounds, kWarmUp, kBlocks));
    if (!mervak::test::wait_for_title(**window, "BENCH:done", std::chrono::minutes(10))) {
        std::fprintf(stderr, "ipc: no result\n");
        return 1;
    }
    const auto r = json::parse(mervak::test::evaluate(**window, "window.__result").value_or("{}"));
    const auto figure = [&](const char* kind, const char* name) {
        return r.contains(kind) ? r[kind].value(name, 0.0) : 0.0;
    };
    const double call_p50 = figure("call", "p50");
    const double bare_p50 = figure("bare", "p50");
    const double fetch_p50 = figure("fetch", "p50");
    std::printf("rounds: %d of each in %d alternating blocks after %d of each to warm up\n", rounds, kBlocks,
                kWarmUp);
    std::printf("page cross-origin isolated: %s\n", r.value("isolated", false) ? "yes" : "no");
    for (const char* kind : {"call", "bare", "fetch"}) {
        std::printf("%s: shortest %.0f us, mean %.1f us, p99=%.0f us\n", kind, figure(kind, "shortest"),
                    figure(kind, "mean"), figure(kind, "p99"));
    }
    std::printf("ipc: call p50=%.0f p99=%.0f, bare p50=%.0f, fetch p50=%.0f, ratio=%.2f, over_bare=%.2f\n",
                call_p50, figure("call", "p99"), bare_p50, fetch_p50,
                call_p50 > 0 ? fetch_p50 / call_p50 : 0.0, bare_p50 > 0 ? call_p50 / bare_p50 : 0.0);
    return 0;
}
