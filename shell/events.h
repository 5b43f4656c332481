// The events the launcher sends to its pages of its own accord, and the
// notice that reports a link's outcome. Every send goes to every page and
// to the shell's own listeners at once; its outcome is not looked at.
// Events that belong together are built as values and sent in one
// App::emit_together, so that they reach the same page.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webview/app.h"

namespace mervak::shell {

inline constexpr std::string_view kNoticeEvent = "mervak://notice";
inline constexpr std::string_view kOpenLoginEvent = "mervak://open-login";
inline constexpr std::string_view kOpenDownloadsEvent = "mervak://open-downloads";
inline constexpr std::string_view kDownloadsChangedEvent = "mervak://downloads-changed";

// {"error":<error>,"message":<message>}, keys in that order.
nlohmann::json notice(std::string_view message, bool error);

webview::Event notice_event(std::string_view message, bool error);
webview::Event open_login_event(const std::string& authorize_url);
webview::Event downloads_changed_event();

void notify(const webview::App& app, std::string_view message, bool error);
void send_open_downloads(const webview::App& app);
void send_downloads_changed(const webview::App& app);

}  // namespace mervak::shell
