#include "shell/app_state.h"

#include <mutex>
#include <utility>

namespace mervak::shell {

AppState::AppState(Settings settings, ApiClient api, std::unique_ptr<TokenStore> session)
    : settings_(std::move(settings)),
      api_(std::make_shared<const ApiClient>(std::move(api))),
      session_(std::move(session)) {}

Settings AppState::settings() const {
    std::shared_lock lock(settings_lock_);
    return settings_;
}

std::shared_ptr<const ApiClient> AppState::api() const {
    std::shared_lock lock(api_lock_);
    return api_;
}

Result<std::string> AppState::token() const {
    auto token = session_->token();
    if (!token) {
        return CoreError::unauthorized();
    }
    return std::move(*token);
}

PendingLogin AppState::new_pending_login() {
    // The random source is read before the lock is taken.
    PendingLogin fresh;
    fresh.state = random_token();
    fresh.verifier = random_token();
    std::unique_lock lock(pending_login_lock_);
    pending_login_ = fresh;
    return fresh;
}

std::optional<PendingLogin> AppState::take_pending_login() {
    std::unique_lock lock(pending_login_lock_);
    return std::exchange(pending_login_, std::nullopt);
}

void AppState::clear_pending_login() {
    std::unique_lock lock(pending_login_lock_);
    pending_login_.reset();
}

std::shared_ptr<DownloadManager> AppState::downloads_if_started() const {
    std::shared_lock lock(downloads_lock_);
    return downloads_;
}

Result<std::shared_ptr<DownloadManager>> AppState::downloads() {
    if (auto started = downloads_if_started()) {
        return started;
    }
    // Held across the engine's start: every other caller waits for it and
    // then finds the manager this one stored.
    std::unique_lock slot(downloads_lock_);
    if (downloads_) {
        return downloads_;
    }
    // The manager checks the folder itself, after it has taken the
    // profile's engine lock.
    const std::filesystem::path root = [&] {
        std::shared_lock settings(settings_lock_);
        return settings_.download_dir;
    }();
    auto manager = DownloadManager::create(root);
    if (!manager) {
        return std::move(manager).error();
    }
    downloads_ = *manager;
    return downloads_;
}

Status AppState::apply_settings(const std::function<void(Settings&)>& change) {
    // Held until the swap: a change that started from older settings, or
    // wrote its file earlier, would otherwise install over this one.
    std::lock_guard one_change(settings_change_lock_);
    Settings next = settings();
    change(next);
    auto client = ApiClient::create(next);
    if (!client) {
        return std::move(client).error();
    }
    if (auto saved = Settings::save(next); !saved) {
        return saved;
    }
    auto installed = std::make_shared<const ApiClient>(std::move(client).value());
    {
        std::unique_lock lock(settings_lock_);
        settings_ = next;
    }
    {
        std::unique_lock lock(api_lock_);
        api_ = std::move(installed);
    }
    return ok_status();
}

}  // namespace mervak::shell
