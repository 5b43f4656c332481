// The sign-in and session commands: the launcher's state for the page, the
// sign-in through the site's authorisation page, the session check, the
// sign-out and the one-time web-session address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api/records.h"
#include "core/base/result.h"
#include "shell/app_state.h"

namespace mervak::shell::commands {

// The answer of `status`.
struct Status {
    bool app = true;
    bool signed_in = false;
    std::string app_version;
    std::string download_dir;
    std::uint64_t active_downloads = 0;
    bool memory_only = false;

    // Keys in declared order.
    nlohmann::ordered_json serialize() const;
};

Status status(const AppState& state);
Result<std::string> begin_login(AppState& state);
void cancel_login(AppState& state);
Result<User> complete_login(AppState& state, std::string_view code, std::string_view auth_state);
Result<User> me(AppState& state);
// Ends the session here and on the server; Keyring when the stored entry
// could not be deleted, so that a next start would be signed in again.
mervak::Status logout(AppState& state);
Result<std::string> web_session_url(const AppState& state, const std::optional<std::string>& next);

// The return path a page asked for when it is a plain absolute path of at
// most 511 bytes, else "/".
std::string return_path(const std::optional<std::string>& next);

}  // namespace mervak::shell::commands
