// The launcher's state on the local test site: settings pointing at it, the real
// Secret Service for the session, a shell without windows whose events are
// recorded, and the state published as the commands and link tasks find it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/signin/auth.h"
#include "core/signin/token_store.h"
#include "shell/app_state.h"
#include "shell/events.h"
#include "shell/managed_state.h"
#include "tests/support/core_error_print.h"
#include "tests/support/scoped_env.h"
#include "tests/support/site/test_site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "webview/app.h"

namespace mervak::test {

using Event = std::pair<std::string, nlohmann::json>;

// The code and state of an authorisation address.
inline std::string query_value(const std::string& address, const std::string& key) {
    const auto at = address.find(key + "=");
    if (at == std::string::npos) return "";
    const auto start = at + key.size() + 1;
    return address.substr(start, address.find('&', start) - start);
}

class LauncherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One shell for the whole program: each suite deriving from this one
        // runs this again.
        if (app_ != nullptr) return;
        webview::AppConfig config;
        config.product_name = "MERVAK";
        config.version = "1.0.0";
        config.identifier = "example.mervak.test";
        auto app = webview::AppBuilder().build(std::move(config));
        ASSERT_TRUE(app.ok()) << app.error().message;
        app_ = new webview::App(app.value());
        for (auto name : {shell::kNoticeEvent, shell::kOpenLoginEvent, shell::kOpenDownloadsEvent,
                          shell::kDownloadsChangedEvent}) {
            app_->listen(std::string(name), [name](const nlohmann::json& payload) {
                std::lock_guard lock(events_mutex_);
                events_.emplace_back(std::string(name), payload);
            });
        }
    }

    void SetUp() override {
        ASSERT_NE(app_, nullptr);
        env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
        {
            std::lock_guard lock(events_mutex_);
            events_.clear();
        }
        site_ = std::make_unique<TestSite>(TestSiteOptions{"127.0.0.1", 0, site_games(), {}, {}});
        settings_ = Settings::defaults();
        settings_.server = site_->url();
        settings_.download_dir = home_.path() / "indirilenler";
        state_ = make_state(settings_);
        // Every case starts signed out, in the keyring too.
        state_->session().clear();
        shell::manage_state(state_);
    }

    void TearDown() override {
        state_->session().clear();
        shell::manage_state(nullptr);
    }

    static std::shared_ptr<shell::AppState> make_state(const Settings& settings) {
        auto api = ApiClient::create(settings);
        EXPECT_TRUE(api) << api.error().debug();
        return std::make_shared<shell::AppState>(
            settings, std::move(api).value(),
            std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load())));
    }

    // The site's games; none unless a case needs them.
    virtual std::vector<SiteGame> site_games() const { return {}; }

    void sign_in() { ASSERT_TRUE(state_->session().store(site_->accounts().issue_token())); }

    // How many requests of this path (without its query) the site received.
    int calls(std::string_view path) const { return static_cast<int>(site_->calls_to(path).size()); }

    // A code of the site's allow page for the sign-in of this authorisation
    // address.
    std::string allowed_code(const std::string& address) {
        return site_->accounts().issue_code(query_value(address, "durum"), query_value(address, "dogrulama"));
    }

    static std::vector<Event> events() {
        std::lock_guard lock(events_mutex_);
        return events_;
    }

    // Waits until `n` events have arrived and returns them.
    static std::vector<Event> wait_for_events(std::size_t n) {
        EXPECT_TRUE(wait_until([&] { return events().size() >= n; })) << "events: " << events().size();
        return events();
    }

    static int count_events(std::string_view name) {
        int n = 0;
        for (const auto& e : events()) n += e.first == name ? 1 : 0;
        return n;
    }

    const webview::App& app() const { return *app_; }

    static inline webview::App* app_ = nullptr;
    static inline std::mutex events_mutex_;
    static inline std::vector<Event> events_;

    TempDir home_;
    ScopedEnv env_;
    std::unique_ptr<TestSite> site_;
    Settings settings_;
    std::shared_ptr<shell::AppState> state_;
};

}  // namespace mervak::test
