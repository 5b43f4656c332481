// The launcher's setup step in a real window: where the window opens, what
// the page calls answer through the real channel and permission table, a
// download started by a page call, links reaching the window, and what a
// link tells the page reaching it together.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "core/signin/token_store.h"
#include "manifest/app_manifest.h"
#include "shell/commands/invoke_handler.h"
#include "shell/commands/settings_commands.h"
#include "shell/events.h"
#include "shell/links.h"
#include "shell/main_window.h"
#include "shell/managed_state.h"
#include "shell/setup.h"
#include "tests/support/game_files.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_env.h"
#include "tests/support/site/test_site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "webview/services/dialogs.h"
#include "webview/services/link_service.h"
#include "webview/services/opener.h"

namespace mervak::test {
const webview::EmbeddedAssetTable& launcher_pages();
}

namespace mervak::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kOfflineUrl = "mervak-asset://localhost/index.html";

// The test site on a port of the system's choice, with the given games.
TestSiteOptions site_options(std::vector<SiteGame> games = {}) {
    return {"127.0.0.1", 0, std::move(games), {}, {}};
}

int calls(const TestSite& site, std::string_view path) {
    return static_cast<int>(site.calls_to(path).size());
}

// Opened once, on one thread; waited for on others.
class Latch {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Whether it opened within `limit`.
    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Opens a latch on the main thread once the window's web view has committed
// a document whose address holds `path`: after the shell's own handler of
// the commit, which lets the old page's listeners go.
class OnCommit {
public:
    OnCommit(const webview::Window& window, std::string path, std::shared_ptr<Latch> latch)
        : view_(window.native_webview()), path_(std::move(path)), latch_(std::move(latch)) {
        handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    }
    ~OnCommit() { g_signal_handler_disconnect(view_, handler_); }
    OnCommit(const OnCommit&) = delete;
    OnCommit& operator=(const OnCommit&) = delete;

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<OnCommit*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        if (event == WEBKIT_LOAD_COMMITTED && uri != nullptr &&
            std::string_view(uri).find(self->path_) != std::string_view::npos) {
            self->latch_->open();
        }
    }

    WebKitWebView* view_;
    std::string path_;
    std::shared_ptr<Latch> latch_;
    gulong handler_ = 0;
};

class LauncherWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("NO_AT_BRIDGE", "1", 1);
        auto manifest = build_app_manifest(launcher_pages());
        ASSERT_TRUE(manifest.ok()) << manifest.error().message;
        links_ = new webview::LinkService();
        auto app =
            webview::AppBuilder()
                .service(webview::link_service(std::shared_ptr<webview::LinkService>(links_, [](auto*) {})))
                .service(webview::dialog_service())
                .service(webview::opener_service())
                .commands(shell::invoke_handler())
                .build(manifest->shell_config());
        ASSERT_TRUE(app.ok()) << app.error().message;
        app_ = new webview::App(app.value());
    }

    void SetUp() override {
        ASSERT_NE(app_, nullptr);
        env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
        // A start without a stored session, unless a case stores one.
        std::unique_ptr<TokenStore>(new TokenStore(TokenStore::load()))->clear();
    }

    void TearDown() override {
        if (auto state = shell::managed_state()) state->session().clear();
        for (const auto& window : app_->windows()) window->close();
        pump_until([] { return app_->windows().empty(); });
        shell::manage_state(nullptr);
    }

    // Saves settings on `server`, runs the setup step and returns the window.
    std::shared_ptr<webview::Window> start(const std::string& server) {
        Settings settings = Settings::defaults();
        settings.server = server;
        settings.download_dir = home_.path() / "indirilenler";
        EXPECT_TRUE(Settings::save(settings));
        const auto failure = shell::setup(*app_, *links_);
        EXPECT_FALSE(failure) << *failure;
        return shell::main_webview_window(*app_);
    }

    static bool loaded(const webview::Window& window, const std::string& url) {
        return pump_until(
            [&] {
                return evaluate(window, "document.readyState + ' ' + location.href") == "complete " + url;
            },
            30s);
    }

    // Whether the site's page listens to the launcher's events.
    static bool listening(const webview::Window& window) {
        return pump_until([&] {
            return evaluate(window,
                            "window.dinleniyor.then(ok => { window.__dinliyor = ok; });"
                            "String(window.__dinliyor)") == "true";
        });
    }

    // The outcome of an async function body run in the offline test page.
    json run(const webview::Window& window, const std::string& body) {
        const std::string token = std::to_string(++token_);
        const_cast<webview::Window&>(window).eval("window.__run('" + token + "', async () => { " + body +
                                                  " })");
        std::optional<std::string> result;
        if (wait_for_title(window, "DONE:" + token)) result = evaluate(window, "window.__result");
        EXPECT_TRUE(result) << "no answer to " << body;
        return result ? json::parse(*result) : json();
    }

    static inline webview::App* app_ = nullptr;
    static inline webview::LinkService* links_ = nullptr;
    static inline int token_ = 0;
    TempDir home_;
    ScopedEnv env_;
    TestSite site_{site_options()};
};

TEST_F(LauncherWindow, OpensTheSiteOrTheOfflinePage) {
    struct Case {
        const char* description;
        std::function<void(TestSite&)> prepare;
        bool site_down;
        bool opens_site;
    };
    const Case cases[] = {
        {"site answers", [](TestSite&) {}, false, true},
        {"site down", [](TestSite&) {}, true, false},
        {"durum answers 404",
         [](TestSite& s) { s.set_fault("/api/v1/durum", Fault::answer(404, "<h1>yok</h1>")); }, false, false},
        {"durum answers something else than a ping",
         [](TestSite& s) { s.set_fault("/api/v1/durum", Fault::answer(200, "[1,2]")); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TestSite site(site_options());
        c.prepare(site);
        auto window = start(c.site_down ? "http://127.0.0.1:9" : site.url());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(loaded(*window, c.opens_site ? site.url() + "/" : kOfflineUrl)) << window->url();
        TearDown();
    }
}

TEST_F(LauncherWindow, SlowSiteGivesTheOfflinePageAfterThreeSeconds) {
    // The site would answer, late: the offline page shows that the check
    // gave up first, however slowly a loaded machine started the window.
    site_.set_fault("/api/v1/durum", Fault::slow(5000ms));
    const auto began = std::chrono::steady_clock::now();
    auto window = start(site_.url());
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_NE(window, nullptr);
    EXPECT_GE(waited, 2900ms);
    EXPECT_TRUE(loaded(*window, kOfflineUrl)) << window->url();
}

TEST_F(LauncherWindow, ReachabilityCheckCarriesNoToken) {
    // A session left from an earlier run.
    {
        std::unique_ptr<TokenStore> stored(new TokenStore(TokenStore::load()));
        ASSERT_TRUE(stored->store(site_.accounts().issue_token()));
    }
    auto window = start(site_.url());
    ASSERT_NE(window, nullptr);
    const auto requests = site_.calls();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/api/v1/durum");
    EXPECT_FALSE(requests[0].header("Authorization"));
    // The restore task opens the web session with the stored token.
    EXPECT_TRUE(pump_until([&] {
        const auto opened = site_.calls_to("/oturum");
        return opened.size() == 1 && opened[0].query.starts_with("bilet=") &&
               opened[0].query.ends_with("&sonra=/");
    })) << window->url();
}

TEST_F(LauncherWindow, PageCallsThroughTheRealChannel) {
    auto window = start("http://127.0.0.1:9");
    ASSERT_TRUE(loaded(*window, kOfflineUrl));
    const json answer = run(*window, R"JS(
      const api = window.__MERVAK_INTERNALS__;
      const settle = p => p.then(v => ({ ok: v }), e => ({ err: e }));
      const status = await api.invoke('status', {});
      return {
        statusKeys: Object.keys(status),
        settingsKeys: Object.keys(await api.invoke('settings', {})),
        downloads: await api.invoke('downloads', {extra: 1}),
        reveal: await settle(api.invoke('reveal_download', {id: 3})),
        pauseNegative: await settle(api.invoke('pause_download', {id: -1})),
        pauseFraction: await settle(api.invoke('pause_download', {id: 1.5})),
        pauseText: await settle(api.invoke('pause_download', {id: '1'})),
        removeNoFlag: await settle(api.invoke('remove_download', {id: 1})),
        startNoId: await settle(api.invoke('start_download', {download_id: 1})),
        start: await settle(api.invoke('start_download', {downloadId: 1})),
        completeNoCode: await settle(api.invoke('complete_login', {authState: 'x'})),
        complete: await settle(api.invoke('complete_login', {code: 'x', authState: 'y'})),
        upper: await settle(api.invoke('STATUS', {})),
        hidden: await settle(api.invoke('set_server', {server: 'https://x.example'})),
        blankDir: await settle(api.invoke('set_download_dir', {dir: '  '})),
      };)JS");
    const auto& v = answer["ok"];
    EXPECT_EQ(
        v["statusKeys"],
        json::parse(R"(["app","signed_in","app_version","download_dir","active_downloads","memory_only"])"));
    EXPECT_EQ(v["settingsKeys"],
              json::parse(
                  R"(["server","download_dir","device_id","device_name","upload_limit_kb","keep_seeding"])"));
    EXPECT_EQ(v["downloads"], json::array());
    EXPECT_EQ(
        v["reveal"],
        json::parse(
            R"({"err":{"code":"torrent","download_url":null,"message":"Torrent başlatılamadı: indirme bulunamadı"}})"))
        << v["reveal"];
    EXPECT_EQ(v["pauseNegative"]["err"],
              "invalid args `id` for command `pause_download`: invalid type: integer `-1`, expected an "
              "unsigned 64-bit "
              "integer");
    EXPECT_EQ(
        v["pauseFraction"]["err"],
        "invalid args `id` for command `pause_download`: invalid type: floating point `1.5`, expected an "
        "unsigned 64-bit integer");
    EXPECT_EQ(v["pauseText"]["err"],
              "invalid args `id` for command `pause_download`: invalid type: string \"1\", expected an "
              "unsigned 64-bit "
              "integer");
    EXPECT_EQ(v["removeNoFlag"]["err"],
              "invalid args `deleteFiles` for command `remove_download`: command remove_download missing "
              "required key "
              "deleteFiles");
    EXPECT_EQ(
        v["startNoId"]["err"],
        "invalid args `downloadId` for command `start_download`: command start_download missing required key "
        "downloadId");
    EXPECT_EQ(v["start"]["err"]["code"], "unauthorized");
    EXPECT_EQ(
        v["completeNoCode"]["err"],
        "invalid args `code` for command `complete_login`: command complete_login missing required key code");
    EXPECT_EQ(v["complete"]["err"]["message"], "Bekleyen bir giriş isteği yok. Tekrar dene.")
        << v["complete"];
    EXPECT_EQ(v["upper"]["err"], "Command STATUS not allowed by ACL");
    EXPECT_EQ(v["hidden"]["err"], "Command set_server not allowed by ACL");
    EXPECT_EQ(v["blankDir"]["err"]["code"], "bad_path");
    // None of the refused or badly formed calls started the engine.
    EXPECT_EQ(shell::managed_state()->downloads_if_started(), nullptr);
}

TEST_F(LauncherWindow, SetServerNavigatesWithoutACheck) {
    auto window = start(site_.url());
    ASSERT_TRUE(loaded(*window, site_.url() + "/"));
    TestSite next(site_options());
    ASSERT_TRUE(shell::commands::set_server(*app_, *shell::managed_state(), " " + next.url() + " "));
    EXPECT_TRUE(pump_until([&] { return calls(next, "/") == 1; })) << window->url();
    EXPECT_EQ(calls(next, "/api/v1/durum"), 0);
}

TEST_F(LauncherWindow, LinksReachTheWindow) {
    auto window = start(site_.url());
    ASSERT_TRUE(loaded(*window, site_.url() + "/"));
    // From the link service's event.
    webview::deliver_links(*app_, {"mervak://oyun/kara-orman"});
    EXPECT_TRUE(pump_until([&] { return calls(site_, "/oyun/kara-orman") == 1; })) << window->url();
    // From a second launch: the window comes forward, then each link once.
    shell::on_second_instance(*app_, {"/usr/bin/mervak-launcher", "mervak://oyun/ikinci", "--baska"}, "/");
    EXPECT_TRUE(pump_until([&] { return calls(site_, "/oyun/ikinci") == 1; }));
}

TEST_F(LauncherWindow, DownloadLinkWhileSignedOutShowsItsNoticeOnTheSignInPage) {
    TestSite trusted({"127.0.0.1", kTrustedSitePort, {}, {}, {}});
    auto window = start(trusted.url());
    ASSERT_TRUE(loaded(*window, trusted.url() + "/"));
    ASSERT_TRUE(listening(*window));
    // The worker that sends the link's events is held, as a starved one
    // would be, in the notice's native listener (run on it as the notice is
    // sent) until the page has committed the sign-in address it was sent
    // to. Sent after that, the notice would find a page not listening yet;
    // sent with the address, it reaches the page before it leaves, which
    // keeps it for the sign-in page.
    auto committed = std::make_shared<Latch>();
    const OnCommit on_commit(*window, "/uygulama/yetkilendir", committed);
    auto held = std::make_shared<std::atomic<bool>>(false);
    const auto id = app_->listen(std::string(shell::kNoticeEvent),
                                 [committed, held](const json&) { *held = committed->wait(30s); });
    shell::handle_deep_link(*app_, "mervak://indir/1");
    std::optional<std::string> shown;
    EXPECT_TRUE(pump_until(
        [&] {
            shown = evaluate(*window,
                             "location.pathname + ' ' + Array.from(document.querySelectorAll("
                             "'.bildirim'), t => t.className + ': ' + t.textContent).join(' | ')");
            return shown == "/uygulama/yetkilendir bildirim hata: Önce giriş yapmalısın.";
        },
        30s))
        << shown.value_or("(no answer)");
    // The hold ended with the commit, not with its limit.
    EXPECT_TRUE(pump_until([&] { return held->load(); }, 30s));
    app_->unlisten(id);
}

TEST_F(LauncherWindow, PageStartedDownloadReachesTheSeeder) {
    TestSite shop(site_options({{12,
                                 "pencere",
                                 "Pencere Oyunu",
                                 "Kurulum",
                                 "torrent",
                                 {{"oyun.bin", 2 * 1024 * 1024 + 3}, {"veri/b.dat", 9000}},
                                 {}}}));
    // The offline page calls; the site serves the record and the seed.
    auto window = start("http://127.0.0.1:9");
    ASSERT_TRUE(loaded(*window, kOfflineUrl));
    auto state = shell::managed_state();
    ASSERT_TRUE(state->apply_settings([&](Settings& s) { s.server = shop.url(); }));
    ASSERT_TRUE(state->session().store(shop.accounts().issue_token()));

    const json started =
        run(*window, "return await window.__MERVAK_INTERNALS__.invoke('start_download', {downloadId: 12});");
    ASSERT_TRUE(started.contains("ok")) << started;
    EXPECT_EQ(started["ok"]["title"], "Pencere Oyunu");
    const json finished = run(*window, R"JS(
      for (;;) {
        const list = await window.__MERVAK_INTERNALS__.invoke('downloads', {});
        if (list.length === 1 && list[0].finished) return list[0];
        await new Promise(r => setTimeout(r, 100));
      })JS");
    ASSERT_TRUE(finished.contains("ok")) << finished;
    std::string why;
    EXPECT_TRUE(game_matches(*shop.catalogue().files(12), finished["ok"]["folder"].get<std::string>(), &why))
        << why;
}

}  // namespace
}  // namespace mervak::test
