/*
 * Applies the two settings a page may change through AppState::apply_settings, which passes a
 * record to change. The input is trimmed of white space first, and the trimmed text is what gets
 * stored or checked.
 */
#include "shell/commands/settings_commands.h"

#include "core/base/utf8.h"
#include "core/settings/download_dir.h"
#include "core/settings/server_address.h"
#include "shell/main_window.h"

namespace mervak::shell::commands {

mervak::Status set_server(const webview::App& app, AppState& state, std::string_view server) {
    const std::string entered(utf8::trim_white_space(server));
    // Saving comes first. If it fails, nothing below runs, so the session and the window stay as
    // they were.
    if (auto applied = state.apply_settings([&](Settings& next) { next.server = entered; }); !applied) {
        return applied;
    }
    // Any saved change signs out, even when the address is unchanged.
    state.session().clear();
    // Without a main window the change still succeeds. Otherwise the saved address is normalised
    // for navigation, and a failure there is returned after the save and the sign-out have already
    // happened.
    auto window = main_webview_window(app);
    if (!window) {
        return ok_status();
    }
    auto address = normalize_server(state.settings().server);
    if (!address) {
        return std::move(address).error();
    }
    window->navigate(webview::WindowUrl::remote(address->href()));
    return ok_status();
}

Result<std::string> set_download_dir(AppState& state, std::string_view dir) {
    // The folder is checked before it is saved, so a rejected folder leaves the settings
    // unchanged. The answer is the checked path, not the raw input.
    auto checked = validate_download_dir(std::string(utf8::trim_white_space(dir)));
    if (!checked) {
        return std::move(checked).error();
    }
    if (auto applied = state.apply_settings([&](Settings& next) { next.download_dir = *checked; });
        !applied) {
        return std::move(applied).error();
    }
    return utf8::lossy(checked->string());
}

}  // namespace mervak::shell::commands
