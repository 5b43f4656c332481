#include "shell/links.h"

#include <thread>
#include <vector>

#include "core/base/ascii.h"
#include "core/log/log.h"
#include "core/settings/server_address.h"
#include "core/signin/auth.h"
#include "core/signin/deeplink.h"
#include "core/url/url.h"
#include "shell/commands/download_commands.h"
#include "shell/events.h"
#include "shell/main_window.h"
#include "shell/managed_state.h"

namespace mervak::shell {

namespace {

constexpr const char* kTarget = "mervak_launcher";

bool starts_with_scheme(std::string_view text) {
    return ascii::starts_with_ignoring_case(text, "mervak://");
}

}  // namespace

void handle_deep_link(const webview::App& app, std::string_view text) {
    // Sign-in callbacks are tried before the general parser, so a text both accept is treated as a
    // sign-in.
    if (auto callback = parse_auth_callback(text)) {
        // The code and state are copied into the task because text is a view, which may not
        // outlive this call.
        app.spawn([app, code = callback->code, state = callback->state] {
            complete_login_from_link(app, code, state);
        });
        return;
    }
    auto link = parse_link(text);
    if (!link) {
        MLOG_WARN(kTarget, "tanınmayan bağlantı yok sayıldı");
        return;
    }
    if (const auto* download = std::get_if<DeepLink::Download>(&link->target)) {
        app.spawn([app, id = download->id] { start_download_from_link(app, id); });
    } else if (const auto* game = std::get_if<DeepLink::Game>(&link->target)) {
        // The site path is built from the slug here. The task does nothing while the state is not
        // yet published.
        app.spawn([app, path = "/oyun/" + game->slug] {
            if (auto state = managed_state()) {
                open_site_path_task(app, path, *state);
            }
        });
    } else {
        // Any other target opens the downloads view at once, on this thread, with no task.
        send_open_downloads(app);
    }
}

void handle_deep_link_args(const webview::App& app, const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (starts_with_scheme(argument)) {
            handle_deep_link(app, argument);
        }
    }
}

void complete_login_from_link(const webview::App& app, const std::string& code,
                              const std::string& state_text) {
    auto state = managed_state();
    if (!state) {
        return;
    }
    // The steps follow complete_login's order: take, check, exchange, store. Each failure here
    // becomes an error notice instead of a returned error.
    auto pending = state->take_pending_login();
    if (!pending) {
        return notify(app, "Bekleyen bir giriş isteği yok.", true);
    }
    auto checked = check_callback(pending->state, code, state_text);
    if (!checked) {
        return notify(app, "Giriş isteği eşleşmedi. Tekrar dene.", true);
    }
    auto result = state->api()->exchange_login_code(*checked, pending->state, pending->verifier);
    if (!result) {
        return notify(app, result.error().message(), true);
    }
    if (auto stored = state->session().store(result->token); !stored) {
        return notify(app, stored.error().message(), true);
    }
    // After success the window comes forward before the welcome notice, and then the web session
    // opens at "/".
    focus_main_window(app);
    notify(app, "Hoş geldin, " + result->user.display_name, false);
    open_web_session(app, *state, "/");
}

void start_download_from_link(const webview::App& app, std::uint64_t download_id) {
    auto state = managed_state();
    if (!state) {
        return;
    }
    // The start sends no event of its own, so on success the change event and the notice leave in
    // one emit_together.
    auto started = commands::start_download_without_event(*state, download_id);
    if (started) {
        return app.emit_together({downloads_changed_event(), notice_event("İndirme başladı.", false)});
    }
    // Only Unauthorized leads to a sign-in. Any other error is shown as an error notice.
    if (started.error().kind() != ErrorKind::Unauthorized) {
        return notify(app, started.error().message(), true);
    }
    const Settings settings = state->settings();
    // A new pending login is made for the callback to complete. When no authorisation address can
    // be built, only the notice is sent.
    const PendingLogin pending = state->new_pending_login();
    // Together: sent apart, the notice could come once the page has gone to
    // the sign-in address, to a page that does not listen yet.
    std::vector<webview::Event> events;
    if (auto address = authorize_url(settings, pending)) {
        events.push_back(open_login_event(*address));
    }
    events.push_back(notice_event("Önce giriş yapmalısın.", true));
    app.emit_together(events);
}

void open_site_path_task(const webview::App& app, const std::string& path, const AppState& state) {
    auto server = normalize_server(state.settings().server);
    if (!server) {
        return;
    }
    // The path is resolved against the normalised server address. If either step fails, the task
    // ends silently.
    auto address = Url::parse(path, &*server);
    if (!address) {
        return;
    }
    if (auto window = main_webview_window(app)) {
        window->navigate(webview::WindowUrl::remote(address->href()));
    }
}

void restore_session_task(const webview::App& app, std::shared_ptr<AppState> state) {
    app.spawn([app, state = std::move(state)] {
        // Only a session that holds a token leads to navigation.
        if (state->session().has_token()) {
            open_web_session(app, *state, "/");
        }
    });
}

void startup_args_task(const webview::App& app, std::vector<std::string> arguments) {
    app.spawn([app, arguments = std::move(arguments)] {
        // The wait happens on a worker, so the start itself is not held up.
        std::this_thread::sleep_for(kStartupLinkDelay);
        handle_deep_link_args(app, arguments);
    });
}

void open_web_session(const webview::App& app, const AppState& state, std::string_view path) {
    auto token = state.token();
    if (!token) {
        return;
    }
    auto ticket = state.api()->web_ticket(*token);
    if (!ticket) {
        MLOG_WARN(kTarget, "oturum bileti alınamadı: {}", ticket.error().message());
        return;
    }
    // The path is joined as given, without encoding. For example, "/" makes the text end in
    // "&sonra=/".
    const std::string text = ticket->url + "?bilet=" + ticket->ticket + "&sonra=" + std::string(path);
    auto address = Url::parse(text);
    if (!address) {
        MLOG_WARN(kTarget, "oturum adresi kurulamadı: {}", "mutlak bir adres değil");
        return;
    }
    if (auto window = main_webview_window(app)) {
        window->navigate(webview::WindowUrl::remote(address->href()));
    }
}

void focus_main_window(const webview::App& app) {
    // Each step is its own call, and none of the results is checked.
    if (auto window = main_webview_window(app)) {
        window->show();
        window->unminimise();
        window->focus();
    }
}

void deep_link_url_listener(const webview::App& app, const nlohmann::json& payload) {
    // A non-array payload, a non-string element or an element that is not a URL drops the whole
    // payload. Every element is parsed before any is handled, and the links are dispatched in
    // their href form.
    if (!payload.is_array()) {
        return;
    }
    std::vector<std::string> links;
    for (const auto& element : payload) {
        if (!element.is_string()) {
            return;
        }
        auto url = Url::parse(element.get_ref<const std::string&>());
        if (!url) {
            return;
        }
        links.push_back(url->href());
    }
    for (const auto& link : links) {
        handle_deep_link(app, link);
    }
}

void on_second_instance(const webview::App& app, const std::vector<std::string>& arguments,
                        const std::string& /*working_folder*/) {
    // The window comes forward before the links are handled. The working folder is not used.
    focus_main_window(app);
    handle_deep_link_args(app, arguments);
}

}  // namespace mervak::shell
