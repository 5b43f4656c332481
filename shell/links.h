// mervak:// links, from the three places they arrive: the launcher's own
// command line, a second launch's command line, and the link service's
// event. Each link becomes one action; background tasks report their
// outcome to the pages as notices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_state.h"
#include "webview/app.h"

namespace mervak::shell {

// How long the start waits before it dispatches its own command-line links.
inline constexpr std::chrono::milliseconds kStartupLinkDelay{600};

// Parses one link and starts its action; never waits for a task.
void handle_deep_link(const webview::App& app, std::string_view text);
// Dispatches every argument that begins with "mervak://" (letter case
// ignored), as it was written, in order.
void handle_deep_link_args(const webview::App& app, const std::vector<std::string>& arguments);

// The task bodies; handle_deep_link runs them on the worker pool.
void complete_login_from_link(const webview::App& app, const std::string& code, const std::string& state);
void start_download_from_link(const webview::App& app, std::uint64_t download_id);
void open_site_path_task(const webview::App& app, const std::string& path, const AppState& state);

// The two start tasks, started once the main window exists.
void restore_session_task(const webview::App& app, std::shared_ptr<AppState> state);
void startup_args_task(const webview::App& app, std::vector<std::string> arguments);

// Navigates the main window into the site's web session at `path`, when a
// session is held; failures go to the log only.
void open_web_session(const webview::App& app, const AppState& state, std::string_view path);

// Shows, unminimises and focuses the main window, each step on its own.
void focus_main_window(const webview::App& app);

// The link service's event: a JSON array of URL texts, all or nothing.
void deep_link_url_listener(const webview::App& app, const nlohmann::json& payload);

// A later launch's hand-over: the window comes forward, then its links.
void on_second_instance(const webview::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace mervak::shell
