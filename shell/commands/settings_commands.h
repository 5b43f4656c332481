// The settings commands that change something: the two fields a page may
// change, each applied as a whole new record (the whole record for the page
// is settings_record of core/settings).
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"
#include "shell/app_state.h"
#include "webview/app.h"

namespace mervak::shell::commands {

// Saves the trimmed address, signs out here (no request) and sends the main
// window to the new address without a reachability check.
mervak::Status set_server(const webview::App& app, AppState& state, std::string_view server);

// The checked folder, as text.
Result<std::string> set_download_dir(AppState& state, std::string_view dir);

}  // namespace mervak::shell::commands
