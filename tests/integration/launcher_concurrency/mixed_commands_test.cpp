// Two hundred page commands of every kind at once, through the launcher's
// command table as a page call reaches it once the channel's checks let it
// through, against one application state, the test site and the real
// engine: every call is answered (no deadlock between the state's locks, the
// engine's start and the token store), and the state is whole afterwards:
// the keyring holds what memory holds, and the settings file what is live.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/signin/token_store.h"
#include "shell/app_state.h"
#include "shell/commands/invoke_handler.h"
#include "shell/managed_state.h"
#include "tests/support/scoped_env.h"
#include "tests/support/site/test_site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "webview/app.h"
#include "webview/call.h"

namespace mervak::test {
namespace {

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

std::shared_ptr<platform::CredentialStore> session_credentials() {
    return std::make_shared<MemoryCredentials>();
}
#else
std::shared_ptr<platform::CredentialStore> session_credentials() {
    return platform::secret_service_store();
}
#endif

// The value of `key` in the query of an authorisation address.
std::string query_value(const std::string& address, const std::string& key) {
    const auto at = address.find(key + "=");
    if (at == std::string::npos) return "";
    const auto start = at + key.size() + 1;
    return address.substr(start, address.find('&', start) - start);
}

// Runs commands of the launcher's table on the shell's worker pool, each
// with a call of its own, as the channel does once a page call passed the
// permission check and the lookup.
class CommandCaller {
public:
    using Then = std::function<void(bool ok, const nlohmann::json& answer)>;

    explicit CommandCaller(webview::App app) : app_(std::move(app)), table_(shell::invoke_handler()) {}

    void call(const std::string& command, nlohmann::json args, Then then) {
        const webview::CommandBody* body = table_.find(command);
        ASSERT_NE(body, nullptr) << command;
        auto call = webview::Call::local(app_, command, std::move(args),
                                         [then = std::move(then)](bool ok, const std::string& answer) {
                                             then(ok, nlohmann::json::parse(answer));
                                         });
        app_.spawn([body = *body, call] { body(call); });
    }

private:
    webview::App app_;
    webview::CommandTable table_;
};

TEST(MixedCommands, TwoHundredAtOnceAllAnsweredAndTheStateWhole) {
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
    const auto credentials = session_credentials();
    auto state = std::make_shared<shell::AppState>(
        settings, std::move(api).value(),
        std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load(credentials))));
    ASSERT_TRUE(state->session().store(site->accounts().issue_token()));
    shell::manage_state(state);

    CommandCaller caller(app);
    std::atomic<std::size_t> answered{0};
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    // A refusal of the shell (a plain text) means a call this test got
    // wrong; a start may also fail only because a sign-out came first.
    const auto settle = [&](const std::string& command, bool may_be_signed_out) -> CommandCaller::Then {
        return [&, command, may_be_signed_out](bool ok, const nlohmann::json& answer) {
            const bool signed_out = answer.is_object() && answer.value("code", "") == "unauthorized";
            if (!ok && (answer.is_string() || (may_be_signed_out && !signed_out))) {
                std::lock_guard lock(failures_mutex);
                failures.push_back(command + ": " + answer.dump());
            }
            ++answered;
        };
    };
    const auto any = [&](const std::string& command) { return settle(command, false); };
    const std::vector<std::function<void(std::size_t)>> kinds = {
        [&](std::size_t i) {
            caller.call("start_download", {{"downloadId", 1 + (i / 10) % 4}}, settle("start_download", true));
        },
        [&](std::size_t i) {
            caller.call("pause_download", {{"id", i % 4}}, any("pause_download"));
        },
        [&](std::size_t i) {
            caller.call("resume_download", {{"id", i % 4}}, any("resume_download"));
        },
        [&](std::size_t i) {
            caller.call("remove_download", {{"id", i % 4}, {"deleteFiles", false}}, any("remove_download"));
        },
        [&](std::size_t) { caller.call("downloads", nlohmann::json::object(), any("downloads")); },
        [&](std::size_t) { caller.call("status", nlohmann::json::object(), any("status")); },
        [&](std::size_t i) {
            caller.call("reveal_download", {{"id", i % 4}}, any("reveal_download"));
        },
        // Three folders in turn, one of them the folder the engine starts
        // on: its checks run beside the engine's own.
        [&, turn = std::size_t{0}](std::size_t) mutable {
            const auto dir =
                turn % 3 == 0 ? settings.download_dir : home.path() / ("klasor-" + std::to_string(turn % 3));
            ++turn;
            caller.call("set_download_dir", {{"dir", dir.string()}}, any("set_download_dir"));
        },
        [&](std::size_t) {
            caller.call("set_server", {{"server", site->url()}}, any("set_server"));
        },
        [&](std::size_t) { caller.call("settings", nlohmann::json::object(), any("settings")); },
        [&](std::size_t) { caller.call("begin_login", nlohmann::json::object(), any("begin_login")); },
        [&](std::size_t) { caller.call("cancel_login", nlohmann::json::object(), any("cancel_login")); },
        // A sign-in as the allow page completes it; another begin_login or
        // cancel_login may come in between and use it up.
        [&](std::size_t) {
            caller.call("begin_login", nlohmann::json::object(), [&](bool ok, const nlohmann::json& address) {
                if (!ok) return any("begin_login")(ok, address);
                const std::string text = address.get<std::string>();
                const std::string auth_state = query_value(text, "durum");
                const std::string code =
                    site->accounts().issue_code(auth_state, query_value(text, "dogrulama"));
                caller.call("complete_login", {{"code", code}, {"authState", auth_state}},
                            any("complete_login"));
            });
        },
        [&](std::size_t) { caller.call("me", nlohmann::json::object(), any("me")); },
        [&](std::size_t) { caller.call("logout", nlohmann::json::object(), any("logout")); },
    };
    constexpr std::size_t kCalls = 200;
    for (std::size_t i = 0; i < kCalls; ++i) {
        kinds[i % kinds.size()](i);
    }
    ASSERT_TRUE(wait_until([&] { return answered.load() == kCalls; }, std::chrono::seconds(120)))
        << answered.load() << " of " << kCalls << " answered";
    {
        std::lock_guard lock(failures_mutex);
        EXPECT_EQ(failures, std::vector<std::string>{});
    }

    // Concurrent starts of one game never make two entries of it.
    if (auto manager = state->downloads_if_started()) {
        EXPECT_LE(manager->downloads().size(), 4u);
    }
    // A next start is signed in exactly when this run is.
    EXPECT_EQ(TokenStore::load(credentials).token(), state->session().token());
    // A next start uses the settings this run uses.
    EXPECT_EQ(settings_record(Settings::load()), settings_record(state->settings()));

    (void)state->session().clear();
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
