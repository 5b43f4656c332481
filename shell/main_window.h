// The launcher's one window: where it opens (the site, or the embedded
// offline page when the site does not answer in time), how it is built, and
// how the rest of the launcher finds it again.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/base/result.h"
#include "shell/app_state.h"
#include "webview/app.h"

namespace mervak::shell {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kOfflinePage = "index.html";
// The whole "durum" request, from building it to reading its body.
inline constexpr std::chrono::milliseconds kReachLimit{3000};

// The bridge script, embedded from shell/bridge.js when the launcher is built.
std::string_view bridge_script();

// The normalised server address when "durum" answers with a Ping within the
// limit, else the offline page. Fails only when the server address does not
// normalise. Blocks its caller for at most the limit.
Result<webview::WindowUrl> start_url(const AppState& state, std::chrono::milliseconds limit = kReachLimit);

webview::WindowOptions main_window_options(webview::WindowUrl url);

// The window labelled "main", or nullptr before it exists and once it closed.
std::shared_ptr<webview::Window> main_webview_window(const webview::App& app);

}  // namespace mervak::shell
