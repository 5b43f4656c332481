// The settings commands: the whole record for the page, and the two fields a
// page may change, each applied as a whole new record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "shell/app_state.h"
#include "webview/app.h"

namespace mervak::shell::commands {

// The record with its keys in declared order; none when a text field is not
// UTF-8 (the folder of an unusual file system).
std::optional<nlohmann::ordered_json> settings_json(const Settings& settings);

// Saves the trimmed address, signs out here (no request) and sends the main
// window to the new address without a reachability check.
mervak::Status set_server(const webview::App& app, AppState& state, std::string_view server);

// The checked folder, as text.
Result<std::string> set_download_dir(AppState& state, std::string_view dir);

}  // namespace mervak::shell::commands
