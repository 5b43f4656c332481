/*
 * Builds and sends the launcher's page events under the names set in events.h. The *_event
 * functions only return values, for App::emit_together. notify and the send_ functions emit one
 * event immediately.
 */
#include "shell/events.h"

#include <string>

namespace mervak::shell {

nlohmann::json notice(std::string_view message, bool error) {
    // nlohmann::json keeps object keys sorted, which is the order pages rely on.
    return {{"error", error}, {"message", std::string(message)}};
}

// This is the same payload notify sends, built as a value so it can leave together with other
// events.
webview::Event notice_event(std::string_view message, bool error) {
    return {std::string(kNoticeEvent), notice(message, error)};
}

webview::Event open_login_event(const std::string& authorize_url) {
    return {std::string(kOpenLoginEvent), authorize_url};
}

webview::Event downloads_changed_event() {
    // The event carries a null payload.
    return {std::string(kDownloadsChangedEvent), nullptr};
}

void notify(const webview::App& app, std::string_view message, bool error) {
    app.emit(kNoticeEvent, notice(message, error));
}

void send_open_downloads(const webview::App& app) {
    app.emit(kOpenDownloadsEvent, nullptr);
}

void send_downloads_changed(const webview::App& app) {
    app.emit(kDownloadsChangedEvent, nullptr);
}

}  // namespace mervak::shell
