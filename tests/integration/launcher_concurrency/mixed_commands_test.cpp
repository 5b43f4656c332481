// Two hundred commands of every kind started at once on the shell's worker
// pool, against one application state, the test site and the real engine:
// every one finishes (no deadlock between the state's locks, the engine's
// start and the token store), and the state is whole afterwards.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/signin/token_store.h"
#include "shell/app_state.h"
#include "shell/commands/download_commands.h"
#include "shell/commands/session_commands.h"
#include "shell/commands/settings_commands.h"
#include "shell/managed_state.h"
#include "tests/support/scoped_env.h"
#include "tests/support/site/test_site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "webview/app.h"

namespace mervak::test {
namespace {

namespace commands = shell::commands;

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer the session lives in memory: the Secret Service's
// client library (GLib's D-Bus) is not built for the sanitizer, whose every
// report there would be about GLib's own reference counts.
class MemoryCredentials : public platform::CredentialStore {
public:
    std::variant<std::unique_ptr<platform::CredentialEntry>, platform::CredentialError> open(
        std::string_view, std::string_view) override {
        return std::unique_ptr<platform::CredentialEntry>(new Entry(*this));
    }

private:
    struct Entry : platform::CredentialEntry {
        explicit Entry(MemoryCredentials& store) : store_(store) {}
        std::variant<std::string, platform::CredentialError> read() override {
            std::lock_guard lock(store_.mutex_);
            if (!store_.secret_)
                return platform::CredentialError{platform::CredentialError::Kind::NoEntry, ""};
            return *store_.secret_;
        }
        std::optional<platform::CredentialError> write(std::string_view secret) override {
            std::lock_guard lock(store_.mutex_);
            store_.secret_ = std::string(secret);
            return std::nullopt;
        }
        std::optional<platform::CredentialError> remove() override {
            std::lock_guard lock(store_.mutex_);
            store_.secret_.reset();
            return std::nullopt;
        }
        MemoryCredentials& store_;
    };
    std::mutex mutex_;
    std::optional<std::string> secret_;
};

std::unique_ptr<TokenStore> session_store() {
    return std::unique_ptr<TokenStore>(
        new TokenStore(TokenStore::load(std::make_shared<MemoryCredentials>())));
}
#else
std::unique_ptr<TokenStore> session_store() {
    return std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load()));
}
#endif

TEST(MixedCommands, TwoHundredAtOnceAllFinish) {
    TempDir home;
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    std::vector<SiteGame> games;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        games.push_back({id,
                         "oyun-" + std::to_string(id),
                         "Oyun " + std::to_string(id),
                         "Kurulum",
                         "torrent",
                         {{"veri.bin", 256 * 1024 + id}},
                         {}});
    }
    // Never shut down, like the launcher's engine (see main).
    auto* site = new TestSite(TestSiteOptions{"127.0.0.1", 0, std::move(games), {}, {}});

    webview::AppConfig config;
    config.product_name = "MERVAK";
    config.identifier = "example.mervak.test";
    auto built = webview::AppBuilder().build(std::move(config));
    ASSERT_TRUE(built.ok()) << built.error().message;
    const webview::App app = built.value();

    Settings settings = Settings::defaults();
    settings.server = site->url();
    settings.download_dir = home.path() / "indirilenler";
    auto api = ApiClient::create(settings);
    ASSERT_TRUE(api);
    auto state = std::make_shared<shell::AppState>(settings, std::move(api).value(), session_store());
    ASSERT_TRUE(state->session().store(site->accounts().issue_token()));
    shell::manage_state(state);

    std::mutex failures_mutex;
    std::vector<std::string> failures;
    const std::vector<std::function<void(std::size_t)>> kinds = {
        [&](std::size_t i) {
            auto started = commands::start_download_inner(app, *state, 1 + (i / 10) % 4);
            if (!started) {
                std::lock_guard lock(failures_mutex);
                failures.push_back(started.error().debug());
            }
        },
        [&](std::size_t i) { (void)commands::pause_download(*state, i % 4); },
        [&](std::size_t i) { (void)commands::resume_download(*state, i % 4); },
        [&](std::size_t) { (void)commands::downloads(*state); },
        [&](std::size_t) { (void)commands::status(*state); },
        [&](std::size_t i) { (void)commands::reveal_download(*state, i % 4); },
        [&](std::size_t i) {
            (void)commands::set_download_dir(*state,
                                             (home.path() / ("klasor-" + std::to_string(i % 3))).string());
        },
        [&](std::size_t) { (void)settings_record(state->settings()); },
        [&](std::size_t) { (void)commands::begin_login(*state); },
        [&](std::size_t) { commands::cancel_login(*state); },
    };
    constexpr std::size_t kCalls = 200;
    std::atomic<std::size_t> finished{0};
    for (std::size_t i = 0; i < kCalls; ++i) {
        app.spawn([&, i] {
            kinds[i % kinds.size()](i);
            ++finished;
        });
    }
    ASSERT_TRUE(wait_until([&] { return finished.load() == kCalls; }, std::chrono::seconds(120)))
        << finished.load() << " of " << kCalls << " finished";

    // Every start reached the one engine, and its downloads are all there.
    auto manager = state->downloads_if_started();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->downloads().size(), 4u);
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_TRUE(state->session().has_token());
    state->session().clear();
    // Like the launcher's, the state and its engine live until the process
    // ends; the engine is never shut down.
    shell::manage_state(nullptr);
    new std::shared_ptr<shell::AppState>(std::move(state));
}

}  // namespace
}  // namespace mervak::test

// The run ends as the launcher's does, without exit handling: the engine and
// the site's servers that the test leaves running are not torn down under
// the feet of their threads.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
