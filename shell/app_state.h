// AppState: the launcher's one shared state. Every page command, link task
// and the start-address check reach the settings, the pending sign-in, the
// API client, the session and the download manager through it.
//
// Locks. Each readers-writer lock guards one value and is held only to copy,
// swap or take it, never across a network call, a file operation or the
// credential store. Two hold on longer. downloads() holds the slot's write
// lock while the engine starts and the manager checks its folder; inside it
// the settings' read lock only while the folder is copied, so code that
// needs both takes them in that order.
// apply_settings() holds the change lock, which only settings changes take,
// across the client, the file and the swap, so that changes run one at a
// time; readers of the settings never wait on it. Only worker threads take
// these locks; the GTK main thread never waits on one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/api/api_client.h"
#include "core/base/result.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings.h"
#include "core/signin/auth.h"
#include "core/signin/token_store.h"

namespace mervak::shell {

class AppState {
public:
    // `session` is the store loaded for this run; AppState owns it.
    AppState(Settings settings, ApiClient api, std::unique_ptr<TokenStore> session);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    Settings settings() const;
    std::shared_ptr<const ApiClient> api() const;
    // The session token, or Unauthorized when none is held.
    Result<std::string> token() const;

    // A fresh sign-in (state, then verifier), replacing any pending one.
    PendingLogin new_pending_login();
    std::optional<PendingLogin> take_pending_login();
    void clear_pending_login();

    // The download manager when the engine has been started; never starts it.
    std::shared_ptr<DownloadManager> downloads_if_started() const;
    // The download manager, started on first use from the current settings'
    // download folder. A failed start leaves the slot empty; so does another
    // launcher running the profile's engine, and the next command that needs
    // the engine tries again, starting it once that one has ended.
    Result<std::shared_ptr<DownloadManager>> downloads();

    // Changes a copy of the current settings with `change`, builds the client
    // for the result, saves it, then installs both. Changes run one at a
    // time: each starts from the one before, and the file holds the live
    // settings once a change returns. On a failure nothing in memory has
    // changed.
    Status apply_settings(const std::function<void(Settings&)>& change);

    TokenStore& session() const { return *session_; }

private:
    std::mutex settings_change_lock_;
    mutable std::shared_mutex settings_lock_;
    Settings settings_;
    mutable std::shared_mutex pending_login_lock_;
    std::optional<PendingLogin> pending_login_;
    mutable std::shared_mutex api_lock_;
    std::shared_ptr<const ApiClient> api_;
    const std::unique_ptr<TokenStore> session_;
    mutable std::shared_mutex downloads_lock_;
    std::shared_ptr<DownloadManager> downloads_;
};

}  // namespace mervak::shell
