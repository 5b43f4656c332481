#include "shell/main_window.h"

#include <future>
#include <thread>

#include "core/log/log.h"
#include "core/settings/server_address.h"

namespace mervak::shell {

Result<webview::WindowUrl> start_url(const AppState& state, std::chrono::milliseconds limit) {
    auto server = normalize_server(state.settings().server);
    if (!server) {
        return std::move(server).error();
    }
    auto api = state.api();
    // The request runs on a thread of its own so that the limit covers all
    // of it; one that overruns finishes there unobserved, under the client's
    // own longer limits.
    auto reached = std::make_shared<std::promise<bool>>();
    auto answer = reached->get_future();
    std::thread([api, reached] { reached->set_value(api->ping().ok()); }).detach();
    if (answer.wait_for(limit) == std::future_status::ready && answer.get()) {
        const std::string address = server->href();
        MLOG_INFO("mervak_launcher", "pencere açılıyor: {}", address);
        return webview::WindowUrl::remote(address);
    }
    MLOG_WARN("mervak_launcher", "siteye ulaşılamadı, yerel sayfa açılıyor");
    return webview::WindowUrl::embedded(std::string(kOfflinePage));
}

webview::WindowOptions main_window_options(webview::WindowUrl url) {
    webview::WindowOptions options;
    options.label = std::string(kMainWindowLabel);
    options.title = "MERVAK";
    options.inner_size = {1180, 760};
    options.min_inner_size = webview::Size{900, 600};
    options.url = std::move(url);
    options.initialisation_scripts = {std::string(bridge_script())};
    return options;
}

std::shared_ptr<webview::Window> main_webview_window(const webview::App& app) {
    return app.window(kMainWindowLabel);
}

}  // namespace mervak::shell
