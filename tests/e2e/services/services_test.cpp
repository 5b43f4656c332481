// The services in a real WebKitGTK window, behind the launcher's real
// permission table: a page of a trusted origin (from a server on loopback)
// calls the folder dialog, the opener and the link listener through the page
// scripts the services bring, and the web view's own alert and confirm.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "manifest/app_manifest.h"
#include "tests/support/main_loop.h"
#include "tests/support/origin_server.h"
#include "tests/support/private_bus.h"
#include "tests/support/recording_file_manager.h"
#include "tests/support/temp_dir.h"
#include "webview/services/dialogs.h"
#include "webview/services/link_service.h"
#include "webview/services/opener.h"

namespace mervak::test {
namespace {

using nlohmann::json;
using webview::App;
using webview::Window;
using webview::WindowUrl;

// __run(token, body): the outcome of body ({value} or {error}) as JSON in
// window.__result, announced by the title "DONE:<token>".
constexpr const char* kHarness = R"JS(window.__run = function (token, body) {
  Promise.resolve().then(body).then(function (value) {
    return { value: value === undefined ? null : value };
  }, function (error) {
    return { error: error };
  }).then(function (outcome) {
    window.__result = JSON.stringify(outcome);
    document.title = 'DONE:' + token;
  });
};)JS";

constexpr const char* kPageUrl = "http://127.0.0.1:8099/oyun";

// Runs a shell command to its end; its standard output.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

// Presses key on the first visible window whose title matches the pattern,
// waiting for one to appear; xdotool's exit status, "0\n" when it worked.
std::string press_key(const std::string& title_pattern, const std::string& key) {
    const std::string found =
        shell("timeout 60 xdotool search --sync --onlyvisible --name '" + title_pattern + "' | head -n1");
    const std::string window = found.substr(0, found.find('\n'));
    return shell("xdotool windowfocus --sync " + window + " key " + key + "; echo $?");
}

class ServicesInAWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The file chooser keeps its settings; the private bus has no dconf.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        bus_ = new PrivateBus();
        server_ = new OriginServer();
        server_->page("/oyun", "text/html", "<!doctype html><html><body><p>oyun</p></body></html>");
        bound_ = server_->listen("127.0.0.1", 8099) == 8099;

        auto manifest = build_app_manifest(webview::EmbeddedAssetTable());
        ASSERT_TRUE(manifest.ok()) << manifest.error().message;
        links_ = std::make_shared<webview::LinkService>();
        auto app = webview::AppBuilder()
                       .service(webview::link_service(links_))
                       .service(webview::dialog_service())
                       .service(webview::opener_service())
                       .build(manifest->shell_config());
        ASSERT_TRUE(app.ok()) << app.error().message;
        app_ = new App(app.value());
    }

    void SetUp() override {
        ASSERT_TRUE(bound_) << "the test server could not bind 127.0.0.1:8099";
        ASSERT_NE(app_, nullptr);
        webview::WindowOptions options;
        options.label = "main";
        options.title = "MERVAK";
        options.url = WindowUrl::remote(kPageUrl);
        // The dialog and opener scripts come with their services.
        options.initialisation_scripts = {kHarness};
        auto window = app_->create_window(options);
        ASSERT_TRUE(window.ok()) << window.error().message;
        main_ = window.value();
        // The page of the test server, loaded, with the harness in it.
        ASSERT_TRUE(pump_until([&] {
            return evaluate(*main_,
                            "location.href + ' ' + typeof window.__run + ' ' + document.readyState") ==
                   std::string(kPageUrl) + " function complete";
        }));
    }

    void TearDown() override {
        main_->close();
        pump_until([] { return app_->windows().empty(); });
    }

    // The server's threads end before the process does: a request still in
    // flight at exit would otherwise run on while static objects of the
    // HTTP library are destroyed under it.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The outcome of an async function body run in the page.
    json run(const std::string& body) {
        const std::string token = std::to_string(++token_);
        main_->eval("window.__run('" + token + "', async () => { " + body + " })");
        std::optional<std::string> result;
        if (wait_for_title(*main_, "DONE:" + token)) {
            result = evaluate(*main_, "window.__result");
        }
        EXPECT_TRUE(result) << "no outcome of " << body;
        return result ? json::parse(*result) : json();
    }

    static inline PrivateBus* bus_ = nullptr;
    static inline OriginServer* server_ = nullptr;
    static inline bool bound_ = false;
    static inline App* app_ = nullptr;
    static inline std::shared_ptr<webview::LinkService> links_;
    static inline int token_ = 0;
    std::shared_ptr<Window> main_;
};

TEST_F(ServicesInAWindow, TheFolderDialogAnswersTheChosenFolderOrNull) {
    TempDir start;
    const auto games = start.path() / "Oyunlar";
    std::filesystem::create_directories(games);
    struct Row {
        const char* key;  // pressed once the dialog is on the screen
        json outcome;
    };
    const std::vector<Row> rows = {
        {"Escape", {{"value", nullptr}}}, {"Return", {{"value", games.string()}}},  // the folder it opened in
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        auto press = std::async(std::launch::async, press_key, "^Klasör seç$", row.key);
        EXPECT_EQ(run("return await window.__MERVAK__.dialog.open({ directory: true, title: 'Klasör seç', "
                      "defaultPath: " +
                      json(games.string()).dump() + " });"),
                  row.outcome);
        EXPECT_EQ(press.get(), "0\n");
    }
}

TEST_F(ServicesInAWindow, AlertAndConfirmAreTheWebViewsOwnDialogs) {
    // The recorder notes each dialog and lets WebKit's own show it; a key
    // pressed on the window is the user's answer.
    struct Shown {
        WebKitScriptDialogType type;
        std::string message;
    };
    struct Recorder {
        std::vector<std::string> keys;  // pressed in turn, one per dialog
        std::vector<Shown> shown;
        std::vector<std::future<std::string>> presses;
    };
    struct Row {
        const char* confirm_key;
        json outcome;
    };
    const Row rows[] = {
        {"Escape", {{"value", {"undefined", false}}}},
        {"Return", {{"value", {"undefined", true}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.confirm_key);
        Recorder recorder{{"Return", row.confirm_key}, {}, {}};
        const gulong handler = g_signal_connect(
            main_->native_webview(), "script-dialog",
            G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                auto& r = *static_cast<Recorder*>(data);
                r.shown.push_back(
                    {webkit_script_dialog_get_dialog_type(dialog), webkit_script_dialog_get_message(dialog)});
                if (r.shown.size() <= r.keys.size()) {
                    r.presses.push_back(
                        std::async(std::launch::async, press_key, "^MERVAK$", r.keys[r.shown.size() - 1]));
                }
                return FALSE;
            }),
            &recorder);
        const json outcome = run("return [String(window.alert('Merhaba')), window.confirm('Hesabı sil?')];");
        g_signal_handler_disconnect(main_->native_webview(), handler);
        EXPECT_EQ(outcome, row.outcome);
        ASSERT_EQ(recorder.shown.size(), 2u);
        EXPECT_EQ(recorder.shown[0].type, WEBKIT_SCRIPT_DIALOG_ALERT);
        EXPECT_EQ(recorder.shown[0].message, "Merhaba");
        EXPECT_EQ(recorder.shown[1].type, WEBKIT_SCRIPT_DIALOG_CONFIRM);
        EXPECT_EQ(recorder.shown[1].message, "Hesabı sil?");
        for (auto& press : recorder.presses) {
            EXPECT_EQ(press.get(), "0\n");
        }
    }
}

TEST_F(ServicesInAWindow, TheOpenerRefusesEveryAddressAPageGivesIt) {
    const std::vector<std::string> urls = {"https://mervak.example/yardim", "mailto:destek@mervak.example",
                                           "tel:+902120000000"};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        // Asked directly through the page API ...
        EXPECT_EQ(run("return await window.__MERVAK__.opener.openUrl(" + json(url).dump() + ");"),
                  json({{"error", "Not allowed to open URL " + url}}));
        // ... and by a click on a link meant for another window, which the
        // page does not follow either.
        EXPECT_EQ(run(R"JS(
            return await new Promise(function (resolve) {
              window.addEventListener('unhandledrejection', function (e) { resolve(e.reason); }, { once: true });
              var link = document.createElement('a');
              link.href = )JS" +
                      json(url).dump() + R"JS(;
              link.target = '_blank';
              document.body.append(link);
              link.click();
            });)JS"),
                  json({{"value", "Not allowed to open URL " + url}}));
        EXPECT_EQ(main_->url(), kPageUrl);
    }
}

TEST_F(ServicesInAWindow, ThePageRevealsAPathInTheFileManager) {
    RecordingFileManager manager(bus_->address());
    TempDir folder;
    EXPECT_EQ(run("return await window.__MERVAK__.opener.revealItemInDir(" +
                  json(folder.path().string()).dump() + ");"),
              json({{"value", nullptr}}));
    ASSERT_EQ(manager.calls().size(), 1u);
    EXPECT_EQ(manager.calls()[0].first, std::vector<std::string>{"file://" + folder.path().string()});
}

TEST_F(ServicesInAWindow, DeliveredLinksReachPageAndNativeListeners) {
    std::vector<json> native;
    const auto id = app_->listen(std::string(webview::kLinksOpenedEvent),
                                 [&](const json& payload) { native.push_back(payload); });
    EXPECT_EQ(run(R"JS(
        window.__links = [];
        await window.__MERVAK__.link.onOpenUrl(function (urls) { window.__links.push(urls); });
        return null;)JS"),
              json({{"value", nullptr}}));

    webview::deliver_links(*app_, {"mervak://indir/5", "mervak://kitaplik"});
    ASSERT_TRUE(pump_until([&] { return evaluate(*main_, "String(window.__links.length)") == "1"; }));
    EXPECT_EQ(evaluate(*main_, "JSON.stringify(window.__links)"),
              R"([["mervak://indir/5","mervak://kitaplik"]])");
    EXPECT_EQ(native, std::vector<json>{json::array({"mervak://indir/5", "mervak://kitaplik"})});
    app_->unlisten(id);
}

}  // namespace
}  // namespace mervak::test
