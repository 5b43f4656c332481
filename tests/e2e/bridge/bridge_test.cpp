// The bridge script and the offline page in the built launcher's real window.
// The launcher runs as its own process; pages served by the test report what
// they see of the launcher to the server that served them, and the offline
// page is read and used as a person would: its text through select-all and
// copy, its retry button through the keyboard.
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/local_http_server.h"
#include "tests/support/private_bus.h"
#include "tests/support/shell_output.h"
#include "tests/support/site/test_site.h"
#include "tests/support/spawned_launcher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using namespace std::chrono_literals;
using Report = std::map<std::string, std::string>;

constexpr const char* kHtml = "text/html; charset=utf-8";

// What a page sees of the launcher at the moment a script of it runs: the
// document's marker attribute ("null" without it), the run-once flag
// ("undefined" without it), and how many of the bridge's style sheets and
// badges the document holds.
constexpr const char* kLauncherView =
    "isaret=String(document.documentElement.getAttribute('data-mervak-app'));"
    "bayrak=String(window.__MERVAK_APP__);"
    "stil=String(document.querySelectorAll('#kx-stil').length);"
    "rozet=String(document.querySelectorAll('.kx-fab').length);"
    "giris=typeof window.mervakAppLogin;";

// A script statement that sends the values of `assignments` ("name=expr;"
// each) to "/rapor" of the page's own server, tagged with `where`.
std::string report(const std::string& where, const std::string& assignments) {
    std::string names = "'yer=" + where + "'";
    std::string declarations;
    std::istringstream in(assignments);
    for (std::string item; std::getline(in, item, ';');) {
        if (item.empty()) continue;
        const std::string name = item.substr(0, item.find('='));
        declarations += "var " + item + ";";
        names += "+'&" + name + "='+encodeURIComponent(" + name + ")";
    }
    return "(function(){" + declarations + "fetch('/rapor?'+" + names + ",{cache:'no-store'});})();";
}

std::string on_load(const std::string& statement) {
    return "addEventListener('load',function(){" + statement + "});";
}

// A site of the test's own: "durum" answers, so the launcher opens its "/";
// every other path serves the page set for it, and "/rapor" keeps reports.
class PageSite {
public:
    PageSite() : server_([this](const ReceivedRequest& r, ServerConnection& c) { serve(r, c); }) {}

    std::string url() const { return server_.url(); }

    void page(const std::string& path, std::string body, std::string type = kHtml) {
        std::lock_guard lock(mutex_);
        pages_[path] = {std::move(body), std::move(type)};
    }

    // The reports that arrived from `where`, oldest first.
    std::vector<Report> reports(const std::string& where) const {
        std::vector<Report> out;
        for (const auto& r : server_.requests()) {
            if (!r.target.starts_with("/rapor?")) continue;
            Report fields = decode_query(r.target.substr(7));
            if (fields["yer"] == where) out.push_back(std::move(fields));
        }
        return out;
    }

    // The first report from `where`, once it has arrived.
    std::optional<Report> wait_for(const std::string& where) const {
        std::vector<Report> found;
        wait_until([&] { return !(found = reports(where)).empty(); });
        if (found.empty()) return std::nullopt;
        return found.front();
    }

private:
    static Report decode_query(const std::string& query) {
        Report fields;
        std::istringstream in(query);
        for (std::string pair; std::getline(in, pair, '&');) {
            const auto eq = pair.find('=');
            std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1), plain;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '%' && i + 2 < value.size()) {
                    plain += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    plain += value[i];
                }
            }
            fields[pair.substr(0, eq)] = plain;
        }
        return fields;
    }

    void serve(const ReceivedRequest& r, ServerConnection& c) {
        if (r.target == "/api/v1/durum") {
            return c.respond(200, R"({"min_version":"1.0.0","register_open":true,"site":"MERVAK"})",
                             {{"Content-Type", "application/json"}});
        }
        if (r.target.starts_with("/rapor?")) return c.respond(204, "");
        std::pair<std::string, std::string> found;
        {
            std::lock_guard lock(mutex_);
            const auto it = pages_.find(r.target);
            if (it == pages_.end()) return c.respond(404, "yok", {{"Content-Type", "text/plain"}});
            found = it->second;
        }
        c.respond(200, found.first, {{"Content-Type", found.second}, {"Cache-Control", "no-store"}});
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    LocalHttpServer server_;
};

// The values of `seen` under the keys of `expected`, to compare with it.
Report part(const Report& seen, const Report& expected) {
    Report out;
    for (const auto& [key, value] : expected) {
        const auto it = seen.find(key);
        out[key] = it == seen.end() ? "(yok)" : it->second;
    }
    return out;
}

bool has_line(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string each; std::getline(in, each);) {
        if (each == line) return true;
    }
    return false;
}

class BridgeWindow : public ::testing::Test {
protected:
    // Starts the launcher on `server` and returns it once it runs.
    std::unique_ptr<SpawnedLauncher> launch(const std::string& server) {
        write_launcher_settings(home_.path(), server);
        return std::make_unique<SpawnedLauncher>(LAUNCHER, home_.path());
    }

    std::string log() const { return launcher_log(home_.path()); }

    // The X window of the launcher's main window.
    static std::string window_of(const SpawnedLauncher& launcher) {
        std::string id;
        wait_until([&] {
            const auto found = output_of("xdotool search --onlyvisible --pid " +
                                         std::to_string(launcher.pid()) + " --name '^MERVAK$' 2>/dev/null");
            id = found.substr(0, found.find('\n'));
            return !id.empty();
        });
        return id;
    }

    // The page's text as a person copies it: select all, copy, read the
    // clipboard; empty while the copy is still on its way. A read asking
    // for UTF8_STRING that meets the clipboard while a copy replaces it is
    // refused, and xclip then asks for STRING, which brings the copy as
    // Latin-1 with \u escapes (seen on a loaded machine). The type asked for
    // here has no such fallback: a read refused brings nothing, and the
    // caller copies again. Its lines end in CR LF, as text/plain's do.
    static std::string copied_text(const std::string& window) {
        output_of("xdotool windowfocus --sync " + window + " key --clearmodifiers ctrl+a ctrl+c");
        std::string text =
            output_of("timeout 10 xclip -o -selection clipboard -t 'text/plain;charset=utf-8' 2>/dev/null");
        std::erase(text, '\r');
        return text;
    }

    PrivateBus bus_;
    TempDir home_;
};

TEST_F(BridgeWindow, EveryPageIsMarkedBeforeItsFirstScript) {
    PageSite site;
    // A full document whose first script is the head's first child, and a
    // bare one whose script is the first thing in it; the first goes on to
    // the second, so both a start and a later navigation are seen.
    site.page("/", "<!DOCTYPE html><html><head><script>" + report("tam", kLauncherView) +
                       on_load("location.href='/yalin'") +
                       "</script><title>tam</title></head><body><p>tam</p></body></html>");
    site.page("/yalin", "<script>" + report("yalin", kLauncherView) + "</script><p>yalın</p>");
    auto launcher = launch(site.url());

    for (const char* where : {"tam", "yalin"}) {
        SCOPED_TRACE(where);
        const auto seen = site.wait_for(where);
        ASSERT_TRUE(seen) << log();
        // Nothing that needs the head or the body yet.
        const Report marked = {
            {"isaret", "1"}, {"bayrak", "true"}, {"giris", "function"}, {"stil", "0"}, {"rozet", "0"}};
        EXPECT_EQ(part(*seen, marked), marked);
    }
}

TEST_F(BridgeWindow, SubFramesGetNoMarker) {
    PageSite site, other_origin;
    const std::string frame = "<!DOCTYPE html><html><head><script>" + report("cerceve-ilk", kLauncherView) +
                              on_load(report("cerceve-son", kLauncherView)) +
                              "</script></head><body><p>çerçeve</p></body></html>";
    site.page("/cerceve", frame);
    other_origin.page("/cerceve", frame);
    site.page("/", "<!DOCTYPE html><html><head><script>" + on_load(report("ust", kLauncherView)) +
                       "</script></head><body><iframe src=\"/cerceve\"></iframe><iframe src=\"" +
                       other_origin.url() + "/cerceve\"></iframe></body></html>");
    auto launcher = launch(site.url());

    // The top page's load waits for both frames'.
    const auto top = site.wait_for("ust");
    ASSERT_TRUE(top) << log();
    const Report marked = {{"isaret", "1"}, {"stil", "1"}, {"rozet", "1"}};
    EXPECT_EQ(part(*top, marked), marked);

    for (auto* frame_site : {&site, &other_origin}) {
        for (const char* where : {"cerceve-ilk", "cerceve-son"}) {
            SCOPED_TRACE(std::string(frame_site == &site ? "same origin, " : "other origin, ") + where);
            const auto seen = frame_site->wait_for(where);
            ASSERT_TRUE(seen);
            const Report untouched = {{"isaret", "null"},
                                      {"bayrak", "undefined"},
                                      {"giris", "undefined"},
                                      {"stil", "0"},
                                      {"rozet", "0"}};
            EXPECT_EQ(part(*seen, untouched), untouched);
        }
    }
}

TEST_F(BridgeWindow, ASecondInjectionIsANoOp) {
    PageSite site;
    site.page("/kopru.js", read_file(MERVAK_SOURCE_DIR "/shell/bridge.js"), "text/javascript");
    // Once loaded, the page runs the bridge script a second time, with a
    // line after it that shows the script element did run.
    site.page("/",
              "<!DOCTYPE html><html><head><script>" +
                  on_load("var ilkGiris=window.mervakAppLogin,ilkIndir=window.mervakAppDownload;" +
                          report("once", kLauncherView) +
                          "fetch('/kopru.js',{cache:'no-store'}).then(function(r){return r.text();})"
                          ".then(function(metin){var s=document.createElement('script');"
                          "s.textContent=metin+'\\nwindow.__ikinci=true;';document.head.appendChild(s);" +
                          report("sonra", std::string(kLauncherView) +
                                              "calisti=String(window.__ikinci);"
                                              "ayni=String(window.mervakAppLogin===ilkGiris&&"
                                              "window.mervakAppDownload===ilkIndir);") +
                          "});") +
                  "</script></head><body><p>sayfa</p></body></html>");
    auto launcher = launch(site.url());

    const auto before = site.wait_for("once");
    ASSERT_TRUE(before) << log();
    const Report once = {{"isaret", "1"}, {"stil", "1"}, {"rozet", "1"}};
    EXPECT_EQ(part(*before, once), once);

    const auto after = site.wait_for("sonra");
    ASSERT_TRUE(after) << log();
    // The second copy ran and changed nothing: no second style sheet,
    // badge or page functions.
    Report unchanged = once;
    unchanged["calisti"] = "true";
    unchanged["ayni"] = "true";
    EXPECT_EQ(part(*after, unchanged), unchanged);
}

TEST_F(BridgeWindow, OfflinePageShowsTheServerAndItsRetryLeavesNoHistory) {
    // Any port serves: the offline page and its retry need no trusted origin.
    // The site keeps its port while it is down.
    TestSiteOptions options;
    options.port = 0;
    TestSite site(std::move(options));
    site.go_down();
    auto launcher = launch(site.url());
    ASSERT_TRUE(wait_until([&] {
        return log().find("siteye ulaşılamadı, yerel sayfa açılıyor") != std::string::npos;
    })) << log();
    const auto window = window_of(*launcher);
    ASSERT_FALSE(window.empty());

    // The address arrives from the launcher's settings after the page has
    // been drawn; until then the field shows "—".
    std::string text;
    const bool shown = wait_until([&] {
        text = copied_text(window);
        return has_line(text, site.url());
    });
    EXPECT_TRUE(shown) << text;
    EXPECT_NE(text.find("Siteye ulaşılamadı"), std::string::npos) << text;
    EXPECT_NE(text.find("Yeniden dene"), std::string::npos) << text;

    // The site is back; "Yeniden dene" is the page's first control.
    site.come_up();
    output_of("xdotool windowfocus --sync " + window + " key --clearmodifiers Tab Return");
    std::vector<PageLoad> loads;
    ASSERT_TRUE(wait_until([&] { return !(loads = site.page_loads()).empty(); })) << log();
    EXPECT_EQ(loads.front().path, "/");
    // The offline page was replaced, not left behind in the history.
    EXPECT_EQ(loads.front().history, 1);
}

}  // namespace
}  // namespace mervak::test
