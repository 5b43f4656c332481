/*
 * Implements the sign-in and session commands on top of AppState. A sign-in starts with a pending
 * login from begin_login. complete_login then takes that pending login, checks the callback
 * against it, exchanges the code with the server and stores the returned token. cancel_login
 * clears the pending login. me, logout and web_session_url all begin with the stored token, and me
 * clears the session when the server answers Unauthorized. status only reads state and never
 * starts the download engine.
 */
#include "shell/commands/session_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/base/version.h"
#include "core/log/log.h"
#include "core/signin/auth.h"
#include "shell/return_path.h"

namespace mervak::shell::commands {

namespace {
constexpr const char* kCommandsTarget = "mervak_launcher::commands";
constexpr std::size_t kLongestReturnPath = 511;
}  // namespace

nlohmann::ordered_json Status::serialize() const {
    nlohmann::ordered_json out;
    out["app"] = app;
    out["signed_in"] = signed_in;
    out["app_version"] = app_version;
    out["download_dir"] = download_dir;
    out["active_downloads"] = active_downloads;
    out["memory_only"] = memory_only;
    return out;
}

Status status(const AppState& state) {
    const Settings settings = state.settings();
    std::uint64_t active = 0;
    if (auto manager = state.downloads_if_started()) {
        const auto all = manager->downloads();
        // Only unfinished downloads are counted. For example, three listed downloads with one
        // finished give 2. When the engine has not started, the count stays 0.
        active = static_cast<std::uint64_t>(
            std::count_if(all.begin(), all.end(), [](const TorrentStatus& s) { return !s.finished; }));
    }
    Status out;
    out.signed_in = state.session().has_token();
    out.app_version = kVersion;
    // The lossy conversion gives text even for a path that is not valid UTF-8, instead of failing
    // the status call.
    out.download_dir = utf8::lossy(settings.download_dir.string());
    out.active_downloads = active;
    out.memory_only = state.session().is_memory_only();
    return out;
}

Result<std::string> begin_login(AppState& state) {
    const Settings settings = state.settings();
    // The pending login made here is the one complete_login later takes. It also feeds
    // authorize_url, which builds the address the page opens.
    const PendingLogin pending = state.new_pending_login();
    return authorize_url(settings, pending);
}

void cancel_login(AppState& state) {
    state.clear_pending_login();
}

Result<User> complete_login(AppState& state, std::string_view code, std::string_view auth_state) {
    // The pending login is taken before the callback is checked. When there is none, the call
    // fails with an API error and no request is sent.
    auto pending = state.take_pending_login();
    if (!pending) {
        return CoreError::api("Bekleyen bir giriş isteği yok. Tekrar dene.");
    }
    auto checked = check_callback(pending->state, code, auth_state);
    if (!checked) {
        return std::move(checked).error();
    }
    auto result = state.api()->exchange_login_code(*checked, pending->state, pending->verifier);
    if (!result) {
        return std::move(result).error();
    }
    if (auto stored = state.session().store(result->token); !stored) {
        return std::move(stored).error();
    }
    MLOG_INFO(kCommandsTarget, "giriş tamamlandı: {}", result->user.username);
    return std::move(result->user);
}

Result<User> me(AppState& state) {
    auto token = state.token();
    if (!token) {
        return std::move(token).error();
    }
    auto user = state.api()->me(*token);
    // Only an Unauthorized answer drops the stored token. Errors of any other kind leave the
    // session as it was.
    if (!user && user.error().kind() == ErrorKind::Unauthorized) {
        state.session().clear();
    }
    return user;
}

mervak::Status logout(AppState& state) {
    if (auto token = state.token()) {
        // Signing out here does not depend on the server hearing of it.
        (void)state.api()->logout(*token);
    }
    // clear reports a failure as an optional value. Its detail goes only to the log, and the page
    // receives a plain keyring error.
    if (auto failure = state.session().clear()) {
        MLOG_WARN(kCommandsTarget, "oturum jetonu anahtar zincirinden silinemedi: {}", failure->detail);
        return CoreError::keyring();
    }
    return ok_status();
}

std::string return_path(const std::optional<std::string>& next) {
    if (next && next->starts_with('/') && !next->starts_with("//") && next->size() <= kLongestReturnPath) {
        return *next;
    }
    return "/";
}

Result<std::string> web_session_url(const AppState& state, const std::optional<std::string>& next) {
    auto token = state.token();
    if (!token) {
        return std::move(token).error();
    }
    auto ticket = state.api()->web_ticket(*token);
    if (!ticket) {
        return std::move(ticket).error();
    }
    // The return path is first limited by return_path, then passed through encode_path, before it
    // joins the query after the ticket.
    return fmt::format("{}?bilet={}&sonra={}", ticket->url, ticket->ticket, encode_path(return_path(next)));
}

}  // namespace mervak::shell::commands
