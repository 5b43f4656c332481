// The shell in a real WebKitGTK window: which page may call which key (the
// launcher's real permission table, pages of several origins from a test
// server on loopback, an embedded page, a cross-origin sub-frame), events to
// page listeners, the argument errors, commands that block, and the
// embedded-asset protocol.
#include <atomic>
#include <future>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "manifest/app_manifest.h"
#include "tests/support/main_loop.h"
#include "tests/support/origin_server.h"
#include "tests/support/permission_groups.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trusted_port.h"
#include "webview/app.h"

namespace mervak::test {
// The embedded assets the manifest is built from in SetUpTestSuite; the embedded-page cases and
// the asset-protocol test load their pages from this table.
const webview::EmbeddedAssetTable& test_assets();
}

namespace mervak::test {
namespace {

using nlohmann::json;
using webview::App;
using webview::Call;
using webview::Window;
using webview::WindowUrl;

// Injected into the top frame of every page: runs what the test asks, keeps
// the JSON of the outcome in window.__result and says so through the page
// title, "DONE:<token>".
constexpr const char* kHarness = R"JS((function () {
  var nonce = new URLSearchParams(location.search).get('n') || '';
  var frames = [];
  window.addEventListener('message', function (e) { if (e.data && e.data.frame) frames.push(e.data.frame); });
  function finisher(token) {
    return function (value) {
      window.__result = JSON.stringify(value);
      document.title = 'DONE:' + token;
    };
  }
  function classify(key, promise) {
    return promise.then(function () { return 'granted'; }, function (e) {
      return e === 'Command ' + key + ' not allowed by ACL' ? 'refused' : 'granted';
    });
  }
  window.__test = {
    frames: frames,
    matrix: function (token, keys) {
      var api = window.__MERVAK_INTERNALS__;
      Promise.all(keys.map(function (k) { return classify(k, api.invoke(k, {})); })).then(function (r) {
        var out = {};
        keys.forEach(function (k, i) { out[k] = r[i]; });
        finisher(token)(out);
      });
    },
    run: function (token, fn) {
      var finish = finisher(token);
      Promise.resolve().then(fn).then(finish, function (e) { finish({ rejected: e }); });
    }
  };
  window.addEventListener('load', function () { document.title = 'READY:' + nonce; });
})();)JS";

// Served at /page on every origin. It holds no script of its own, so all it can do comes from the
// injected harness.
constexpr const char* kPage = "<!doctype html><html><body><p>page</p></body></html>";

// A page on a trusted origin holding a sub-frame of another origin that tries
// every way it has to reach the channel.
constexpr const char* kFramePage = R"HTML(<!doctype html><html><body><script>
  var report = { api: typeof window.__MERVAK__, internals: typeof window.__MERVAK_INTERNALS__ };
  try { report.parent = typeof parent.__MERVAK_INTERNALS__; } catch (e) { report.parent = 'blocked'; }
  document.dispatchEvent(new CustomEvent('mervak-ipc:call',
    { detail: JSON.stringify({ id: 1, cmd: 'status', args: {} }) }));
  parent.postMessage({ frame: report }, '*');
</script></body></html>)HTML";

// The real table, plus a few test commands, recording every check.
class RecordingAuthority : public webview::PermissionAuthority {
public:
    // Wraps the permission table from the manifest's shell config, which SetUpTestSuite then
    // replaces with this wrapper so that every check passes through it.
    explicit RecordingAuthority(std::shared_ptr<const webview::PermissionAuthority> table)
        : table_(std::move(table)) {}

    // Records the caller's URL before deciding, so refused calls and the always-allowed test
    // commands show up in seen() too. Anything else is answered by the real table.
    bool allows(const webview::CallSite& call) const override {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(call.origin.url);
        }
        // The set uses the default non-transparent comparator, so the lookup takes a std::string.
        if (kTestCommands.count(std::string(call.key)) != 0) {
            return true;
        }
        return table_->allows(call);
    }

    // Returns a copy taken under the lock, so the test can walk it while further checks keep
    // appending.
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Granted on every origin and every window, so the argument, error and blocking tests do not
    // depend on what the real table grants.
    static inline const std::set<std::string> kTestCommands = {"kinds", "sleep", "quick", "fails"};

private:
    std::shared_ptr<const webview::PermissionAuthority> table_;
    mutable std::mutex mutex_;
    // Mutable so that the const allows() can append; mutex_ guards it for seen().
    mutable std::vector<std::string> seen_;
};

// Lets the test hold the "sleep" command open. The promise can be fulfilled only once per process:
// a second set_value throws, so release is set at most once.
struct Sleeper {
    std::promise<void> release;
    // Initialised after release because it is declared after it, so get_future() runs on a
    // constructed promise. Sharing the future lets the handler wait without taking it.
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the thread running the sleep handler writes it while the test thread reads
    // it.
    std::atomic<bool> answered{false};
};

class WebviewTest : public ::testing::Test {
protected:
    // Builds one server and one App for the whole suite; every test shares them through the static
    // members below.
    static void SetUpTestSuite() {
        server_ = new OriginServer();
        server_->page("/page", "text/html", kPage);
        server_->page(
            "/with-frame", "text/html",
            "<!doctype html><html><body><iframe src=\"http://localhost:8099/frame\"></iframe></body></html>");
        server_->page("/frame", "text/html", kFramePage);
        // The trusted port on loopback and on another host; the other port,
        // untrusted, is whatever the system gives.
        for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
            // A failed bind is recorded rather than asserted here, so that SetUp fails every test
            // with a clear message. listen returns the port it bound, which must be the trusted
            // one itself.
            bound_ok_ = bound_ok_ && server_->listen(host, kTrustedPort) == kTrustedPort;
        }
        // Port 0 lets the system choose; the result is kept for other_origin().
        other_port_ = server_->listen("127.0.0.1", 0);
        bound_ok_ = bound_ok_ && other_port_ != 0;
        // "localhost" may resolve to the IPv6 loopback first.
        server_->listen("::1", kTrustedPort);
        // These IPv6 binds are not checked: they only cover a localhost that resolves to ::1
        // first.
        server_->listen("::1", other_port_);

        auto manifest = build_app_manifest(test_assets());
        // An ASSERT here only leaves this function, so app_ stays null; SetUp's check on app_ then
        // fails each test instead.
        ASSERT_TRUE(manifest.ok()) << manifest.error().message;
        auto config = manifest->shell_config();
        authority_ = std::make_shared<RecordingAuthority>(config.permissions);
        config.permissions = authority_;

        webview::CommandTable commands;
        // Each launcher command answers {"command": name}, so a test can see which handler ran
        // without doing any real work.
        for (const auto& name : app_command_names()) {
            // name is captured by value because the handler outlives the loop variable.
            commands.add(name, [name](Call call) { call.resolve({{"command", name}}); });
        }
        // Reads every key before testing ok(), and the reader keeps the first error: with {code:
        // 2, id: -1} the answer names `code`, not `id`.
        commands.add("kinds", [](Call call) {
            webview::ArgReader args(call);
            auto code = args.text("code");
            auto next = args.optional_text("next");
            auto id = args.u64("id");
            auto flag = args.boolean("flag");
            if (!args.ok()) {
                return call.refuse(args.error());
            }
            // An absent or null "next" becomes JSON null, so {code:'c', id:0, flag:true} answers
            // with "next": null.
            call.resolve(
                {{"code", *code}, {"next", next ? json(*next) : json()}, {"id", *id}, {"flag", *flag}});
        });
        commands.add("fails", [](Call call) {
            // The page receives this object unchanged as the rejection value, including the null
            // field.
            call.reject({{"code", "unauthorized"}, {"download_url", nullptr}, {"message", "Oturum yok."}});
        });
        // Created before the handler that reads it through the static pointer, since a captureless
        // lambda cannot hold it.
        sleeper_ = new Sleeper();
        commands.add("sleep", [](Call call) {
            // Blocks only the thread running this call until the test releases it. The blocking
            // test checks that other calls and the window still answer meanwhile.
            sleeper_->released.wait();
            sleeper_->answered = true;
            call.resolve("done");
        });
        commands.add("quick", [](Call call) { call.resolve("quick"); });

        auto app = webview::AppBuilder().commands(std::move(commands)).build(std::move(config));
        ASSERT_TRUE(app.ok()) << app.error().message;
        app_ = new App(app.value());
    }

    // Each test starts with a fresh "main" window; whatever page it loads is its own.
    void SetUp() override {
        ASSERT_TRUE(bound_ok_) << "the test server could not bind its addresses";
        ASSERT_NE(app_, nullptr);
        main_ = open_window("main");
    }

    // Closes every window, including the "other" window, and pumps the loop until the App lists
    // none, so the next test starts with none.
    void TearDown() override {
        for (const auto& window : app_->windows()) {
            window->close();
        }
        pump_until([] { return app_->windows().empty(); });
    }

    // The server's threads end before the process does: a request still in
    // flight at exit would otherwise run on while static objects of the
    // HTTP library are destroyed under it.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Every window starts blank and gets the harness as an initialisation script, so each page it
    // later navigates to has window.__test. On failure it returns null after recording a non-fatal
    // failure, since ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<Window> open_window(const std::string& label) {
        webview::WindowOptions options;
        options.label = label;
        options.title = "test";
        options.url = WindowUrl::remote("about:blank");
        options.initialisation_scripts = {kHarness};
        auto window = app_->create_window(options);
        EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error().message);
        return window.ok() ? window.value() : nullptr;
    }

    // Loads url with a fresh nonce and waits for the page and its frames.
    std::string load(Window& window, WindowUrl url) {
        // The counter is shared with ask() and never reset, so no READY or DONE title can match
        // one left over from an earlier page or call.
        const std::string nonce = std::to_string(++nonce_);
        // The harness reads "n" from the query and sets the title to READY:<n> on load. For
        // example, "index.html?q=100%" becomes "index.html?q=100%&n=5".
        url.value += (url.value.find('?') == std::string::npos ? "?n=" : "&n=") + nonce;
        window.navigate(url);
        EXPECT_TRUE(wait_for_title(window, "READY:" + nonce)) << "page did not load: " << url.value;
        return nonce;
    }

    // Calls __test.<method>(token, <args>) in the page and returns what it reported.
    json ask(Window& window, const std::string& method, const std::string& args) {
        const std::string token = std::to_string(++nonce_);
        // args is pasted in as JavaScript source, not quoted, so callers pass an array literal or
        // a function.
        window.eval("window.__test." + method + "('" + token + "', " + args + ")");
        std::optional<std::string> result;
        // The harness writes __result before it sets the DONE title, so reading it afterwards sees
        // the finished value.
        if (wait_for_title(window, "DONE:" + token)) {
            result = evaluate(window, "window.__result");
        }
        EXPECT_TRUE(result) << "no answer to " << args;
        // Returns JSON null when no answer came, which makes the caller's comparison fail as well.
        return result ? json::parse(*result) : json();
    }

    json run(Window& window, const std::string& body) {
        // Wrapped in an async arrow so that the body can await. The harness reports a rejection as
        // {rejected: e} instead of failing to answer.
        return ask(window, "run", "async () => { " + body + " }");
    }

    // The same pages on an untrusted port of host.
    static std::string other_origin(const std::string& host) {
        return "http://" + host + ":" + std::to_string(other_port_);
    }

    static inline OriginServer* server_ = nullptr;
    static inline bool bound_ok_ = true;
    static inline std::uint16_t other_port_ = 0;
    static inline App* app_ = nullptr;
    static inline std::shared_ptr<RecordingAuthority> authority_;
    static inline Sleeper* sleeper_ = nullptr;
    // Static, so it keeps counting across every test in the process.
    static inline int nonce_ = 0;
    std::shared_ptr<Window> main_;
};

// The harness counts only the exact "Command <key> not allowed by ACL" rejection as refused. Any
// other result, including "not found", counts as granted, meaning the call passed the check.
json expected_matrix(bool group_a, bool group_b) {
    json out = json::object();
    for (const auto& key : kGroupA) out[key] = group_a ? "granted" : "refused";
    for (const auto& key : kGroupB) out[key] = group_b ? "granted" : "refused";
    for (const auto& key : kRefusedEverywhere) out[key] = "refused";
    return out;
}

// A JSON array literal, pasted as the second argument of __test.matrix.
std::string all_keys_js() {
    json keys = json::array();
    for (const auto* group : {&kGroupA, &kGroupB, &kRefusedEverywhere}) {
        for (const auto& key : *group) keys.push_back(key);
    }
    return keys.dump();
}

TEST_F(WebviewTest, EveryPageSeesExactlyTheTableGrants) {
    struct Case {
        const char* window;
        WindowUrl url;
        bool group_a;
        bool group_b;
    };
    const Case cases[] = {
        {"main", WindowUrl::remote("http://127.0.0.1:8099/page"), true, false},
        {"main", WindowUrl::remote("http://localhost:8099/page"), true, false},
        {"main", WindowUrl::remote(other_origin("localhost") + "/page"), false, false},
        {"main", WindowUrl::remote(other_origin("127.0.0.1") + "/page"), false, false},
        {"main", WindowUrl::remote("http://127.0.0.2:8099/page"), false, false},
        {"main", WindowUrl::embedded("index.html"), true, true},
        {"main", WindowUrl::embedded("index.html?q=100%"), true, true},
        {"main", WindowUrl::remote("http://127.0.0.1:8099/with-frame"), true, false},
        {"other", WindowUrl::remote("http://127.0.0.1:8099/page"), false, false},
        {"other", WindowUrl::embedded("index.html"), false, false},
    };
    auto other = open_window("other");
    ASSERT_NE(other, nullptr);
    for (const auto& c : cases) {
        // Picks the window by label; the same two windows are reused for every case in turn.
        Window& window = std::string(c.window) == "main" ? *main_ : *other;
        load(window, c.url);
        EXPECT_EQ(ask(window, "matrix", all_keys_js()), expected_matrix(c.group_a, c.group_b))
            << c.window << " " << c.url.value;
    }
}

TEST_F(WebviewTest, SubFrameCannotReachTheChannel) {
    // The frame's script runs on load and posts its report to the top page, which the harness
    // collects in __test.frames.
    load(*main_, WindowUrl::remote("http://127.0.0.1:8099/with-frame"));
    // A call of the top page that goes all the way through the shell: anything
    // the sub-frame had sent before would have been checked before it.
    const json answer = run(*main_, R"JS(
      while (window.__test.frames.length === 0) await new Promise(r => setTimeout(r, 10));
      await window.__MERVAK_INTERNALS__.invoke('status', {});
      return window.__test.frames;)JS");
    // The frame reports once; more entries would mean the frame or its script ran again.
    ASSERT_EQ(answer.size(), 1u) << answer.dump();
    // "undefined" shows that no interface was injected into the sub-frame; "blocked" shows that
    // the cross-origin parent cannot be read.
    EXPECT_EQ(answer[0], json({{"api", "undefined"}, {"internals", "undefined"}, {"parent", "blocked"}}));
    // The frame's CustomEvent would have been checked as a call from the /frame URL, so any such
    // entry means it reached the authority.
    for (const auto& origin : authority_->seen()) {
        EXPECT_EQ(origin.find("/frame"), std::string::npos)
            << "a sub-frame call reached the shell: " << origin;
    }
}

TEST_F(WebviewTest, ShellAnswersUnknownCommandsAndCommandErrors) {
    load(*main_, WindowUrl::embedded("index.html"));
    const json answer = run(*main_, R"JS(
      const api = window.__MERVAK_INTERNALS__;
      const settle = p => p.then(v => ({ ok: v }), e => ({ err: e }));
      return [await settle(api.invoke('dialog:open', {})), await settle(api.invoke('fails', {})),
              await settle(api.invoke('status', {})), await settle(window.__MERVAK__.app.getName()),
              await settle(window.__MERVAK__.app.getVersion())];)JS");
    // An unknown command gets "not found" rather than the ACL text, a command's rejection object
    // passes through unchanged, and the name and version come from the manifest.
    EXPECT_EQ(answer, json::parse(R"([
      {"err": "Command dialog:open not found"},
      {"err": {"code": "unauthorized", "download_url": null, "message": "Oturum yok."}},
      {"ok": {"command": "status"}},
      {"ok": "MERVAK"},
      {"ok": "1.0.0"}])"));
}

TEST_F(WebviewTest, ArgumentErrorsGiveTheShellsTexts) {
    load(*main_, WindowUrl::remote("http://127.0.0.1:8099/page"));
    // Arguments that are not an object (null, an array) count as missing every key, while a
    // Uint8Array counts as a bytes payload. The order code, next, id, flag decides which error
    // comes first.
    const std::pair<const char*, json> cases[] = {
        {"{}", "invalid args `code` for command `kinds`: command kinds missing required key code"},
        {"null", "invalid args `code` for command `kinds`: command kinds missing required key code"},
        {"[1, 2]", "invalid args `code` for command `kinds`: command kinds missing required key code"},
        {"new Uint8Array([1, 2, 3])",
         "invalid args `code` for command `kinds`: command kinds expected a value for key code but the IPC "
         "call "
         "used a bytes payload"},
        {"{code: 1}",
         "invalid args `code` for command `kinds`: invalid type: integer `1`, expected a string"},
        {"{code: 'c', next: 5}",
         "invalid args `next` for command `kinds`: invalid type: integer `5`, expected a string or null"},
        {"{code: 'c'}", "invalid args `id` for command `kinds`: command kinds missing required key id"},
        {"{code: 'c', id: -1}",
         "invalid args `id` for command `kinds`: invalid type: integer `-1`, expected an unsigned 64-bit "
         "integer"},
        {"{code: 'c', id: 1.5}",
         "invalid args `id` for command `kinds`: invalid type: floating point `1.5`, expected an unsigned "
         "64-bit "
         "integer"},
        {"{code: 'c', id: '1'}",
         "invalid args `id` for command `kinds`: invalid type: string \"1\", expected an unsigned 64-bit "
         "integer"},
        {"{code: 'c', id: 1}",
         "invalid args `flag` for command `kinds`: command kinds missing required key flag"},
        {"{code: 'c', id: 1, flag: 'yes'}",
         "invalid args `flag` for command `kinds`: invalid type: string \"yes\", expected a boolean"},
        // Only the first bad argument is reported.
        {"{code: 2, id: -1}",
         "invalid args `code` for command `kinds`: invalid type: integer `2`, expected a string"},
    };
    // Each rejection is kept as its bare text and each success is wrapped as {ok: ...}, so a case
    // that passes by mistake fails the comparison.
    std::string js = "const api = window.__MERVAK_INTERNALS__; const out = [];";
    for (const auto& [args, expected] : cases) {
        js +=
            "out.push(await api.invoke('kinds', " + std::string(args) + ").then(v => ({ ok: v }), e => e));";
    }
    // The last two calls are not caught, so a rejection would end the body and run() would report
    // {rejected: ...} instead of this array. This call shows that an extra key is ignored and that
    // an explicit null "next" is accepted.
    js += "out.push(await api.invoke('kinds', {code: 'c', next: null, id: 7, flag: false, extra: 1}));";
    js += "out.push(await api.invoke('kinds', {code: 'c', id: 0, flag: true}));";
    js += "return out;";
    const json answer = run(*main_, js);
    // Checking the size first stops the loop below from indexing past a shorter answer.
    ASSERT_EQ(answer.size(), std::size(cases) + 2) << answer.dump();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answer[i], cases[i].second) << cases[i].first;
    }
    EXPECT_EQ(answer[std::size(cases)], json({{"code", "c"}, {"next", nullptr}, {"id", 7}, {"flag", false}}));
    EXPECT_EQ(answer[std::size(cases) + 1],
              json({{"code", "c"}, {"next", nullptr}, {"id", 0}, {"flag", true}}));
}

TEST_F(WebviewTest, EventsReachPageListenersInOrder) {
    load(*main_, WindowUrl::remote("http://localhost:8099/page"));
    std::mutex mutex;
    std::vector<json> native;
    // Collects what the page emits. The callback may run off the test thread, hence the mutex.
    const auto id = app_->listen("test://from-page", [&](const json& payload) {
        std::lock_guard lock(mutex);
        native.push_back(payload);
    });
    // The emit comes after replaceState, so it is sent from an address whose "%" is a bare
    // character.
    run(*main_, R"JS(
      window.__got = [];
      await window.__MERVAK__.event.listen('test://tick', e => window.__got.push([e.event, e.payload]));
      // The same page at an address whose "%" starts no escape.
      history.replaceState(null, '', '?q=100%');
      await window.__MERVAK__.event.emit('test://from-page', { 'ğ': 'ü' });
      return true;)JS");
    // From a worker thread, as commands and tasks send them.
    app_->spawn([app = *app_] {
        for (int i = 1; i <= 5; ++i) app.emit("test://tick", json{{"n", i}});
        app.emit("test://other", 0);
        app.emit_to("elsewhere", "test://tick", 99);
        app.emit("test://tick", nullptr);
    });
    const json got = run(*main_, R"JS(
      while (window.__got.length < 6) await new Promise(r => setTimeout(r, 10));
      return window.__got;)JS");
    EXPECT_EQ(got, json::parse(R"([["test://tick",{"n":1}],["test://tick",{"n":2}],["test://tick",{"n":3}],
                                  ["test://tick",{"n":4}],["test://tick",{"n":5}],["test://tick",null]])"));
    // The page's emit arrives through the main loop, so the loop is pumped until the native
    // listener has run.
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(mutex);
        return !native.empty();
    }));
    EXPECT_EQ(native.front(), json({{"ğ", "ü"}}));
    app_->unlisten(id);

    // A page of an untrusted origin cannot listen.
    load(*main_, WindowUrl::remote(other_origin("127.0.0.1") + "/page"));
    // Untrusted origins are refused event:listen itself, with the ACL text.
    EXPECT_EQ(run(*main_,
                  "return await window.__MERVAK__.event.listen('test://tick', () => {}).then(() => "
                  "'listening', e => e);"),
              "Command event:listen not allowed by ACL");
}

// Run in a page: takes whatever the shell delivers into it, whoever it was
// meant for, by answering the internal interface's look-up of a listener.
constexpr const char* kCatcher = R"JS(
  window.__caught = [];
  const get = Map.prototype.get;
  Map.prototype.get = function (key) {
    return get.call(this, key) ||
      { event: 'test://secret', handler: e => window.__caught.push(e.payload) };
  };
  return true;)JS";

// kCatcher makes every Map lookup return a handler, so an event delivered into the new page would
// land in __caught even though that page never listened.
TEST_F(WebviewTest, AnEventReachesOnlyThePageShownWhenItIsDelivered) {
    // Neither page listened itself: one its origin may not, one it may.
    const WindowUrl elsewhere[] = {WindowUrl::remote(other_origin("127.0.0.1") + "/page"),
                                   WindowUrl::remote("http://localhost:8099/page")};
    for (const auto& next : elsewhere) {
        SCOPED_TRACE(next.value);
        load(*main_, WindowUrl::remote("http://127.0.0.1:8099/page"));
        run(*main_, "await window.__MERVAK__.event.listen('test://secret', () => {}); return true;");

        // The event is sent from a worker while the listening page is shown;
        // the main loop reaches its delivery only after a task ahead of it
        // has taken the window to the other page.
        bool moved = false;
        // Queued before the emit, so the navigation to the next page is ahead of the delivery on
        // the main loop.
        app_->run_on_main([&] {
            load(*main_, next);
            moved = run(*main_, kCatcher) == true;
        });
        std::promise<void> sent;
        app_->spawn([&] {
            app_->emit("test://secret", "gizli");
            sent.set_value();
        });
        // Once emit has returned, its delivery is queued behind the navigation task.
        sent.get_future().wait();
        bool delivered = false;
        // A marker queued last: once it has run, the tasks ahead of it, including the delivery,
        // have run too.
        app_->run_on_main([&] { delivered = true; });
        ASSERT_TRUE(pump_until([&] { return delivered; }));
        ASSERT_TRUE(moved);
        // Nothing was caught, so the event meant for the first page was not handed to the page
        // shown at delivery time.
        EXPECT_EQ(evaluate(*main_, "JSON.stringify(window.__caught)"), "[]");
    }
}

TEST_F(WebviewTest, BlockedCommandDelaysNeitherOtherCallsNorTheWindow) {
    load(*main_, WindowUrl::remote("http://127.0.0.1:8099/page"));
    // sleep is not awaited; its answer only rewrites the title later, while quick must answer in
    // the meantime.
    const json quick = run(*main_, R"JS(
      const api = window.__MERVAK_INTERNALS__;
      api.invoke('sleep', {}).then(v => { document.title = 'SLEPT:' + v; });
      return await api.invoke('quick', {});)JS");
    EXPECT_EQ(quick, "quick");
    EXPECT_FALSE(sleeper_->answered);
    // Evaluating script and seeing the title change shows that the window's loop still runs while
    // sleep blocks.
    main_->eval("document.title = 'ALIVE:yes'");
    EXPECT_TRUE(wait_for_title(*main_, "ALIVE:"));
    EXPECT_FALSE(sleeper_->answered);
    sleeper_->release.set_value();
    // The comparison with "done" uses what wait_for_title returns for the SLEPT: title, which can
    // appear only after release.
    EXPECT_EQ(wait_for_title(*main_, "SLEPT:"), "done");
}

TEST_F(WebviewTest, AssetProtocolServesFallbacksWithoutPolicy) {
    load(*main_, WindowUrl::embedded("docs/"));
    EXPECT_EQ(main_->url().rfind("mervak-asset://localhost/docs/", 0), 0u) << main_->url();
    // eval succeeding, together with the null content-security-policy headers, shows that no
    // policy blocks script here.
    const json answer = run(*main_, R"JS(
      const out = { text: document.body.textContent.trim(), evaluated: eval('20 + 22') };
      for (const p of ['/index.html', '/about', '/docs', '/docs/', '/nowhere/deeper', '/100%', '/style.css']) {
        const r = await fetch(p);
        out[p] = [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'),
                  (await r.text()).trim()];
      }
      return out;)JS");
    const std::string index = "<!doctype html>\n<html><body><p>index page</p></body></html>";
    const std::string docs = "<!doctype html>\n<html><body><p>docs index</p></body></html>";
    // "/about" is served without its extension, "/docs" and "/docs/" both give the docs index, and
    // unknown paths, including "/100%", fall back to index.html with status 200.
    EXPECT_EQ(
        answer,
        json({
            {"text", "docs index"},
            {"evaluated", 42},
            {"/index.html", {200, "text/html", nullptr, index}},
            {"/about",
             {200, "text/html", nullptr, "<!doctype html>\n<html><body><p>about page</p></body></html>"}},
            {"/docs", {200, "text/html", nullptr, docs}},
            {"/docs/", {200, "text/html", nullptr, docs}},
            {"/nowhere/deeper", {200, "text/html", nullptr, index}},
            {"/100%", {200, "text/html", nullptr, index}},
            {"/style.css", {200, "text/css", nullptr, "body { color: #07080b; }"}},
        }));
}

}  // namespace
}  // namespace mervak::test
