// The site down at the start: the launcher's own offline page; once the
// site is back, "Yeniden dene" shows it.
#include <signal.h>

#include <nlohmann/json.hpp>

#include "flow_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using namespace std::chrono_literals;
using FlowOffline = FlowTest;

std::string first_line_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out = buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(FlowOffline, SiteDownShowsTheOfflinePageAndRetryShowsTheSite) {
    // The stored address begins with a no-break space, as a hand-edited
    // file may have it: the launcher reads it without, and so must the page.
    auto settings = nlohmann::json::parse(read_file(config_dir() / "ayarlar.json"));
    settings["server"] = "\u00a0" + settings["server"].get<std::string>();
    write_file(config_dir() / "ayarlar.json", settings.dump());
    site_.go_down();
    auto launcher = launch();
    ASSERT_TRUE(wait_until([&] { return log_count("siteye ulaşılamadı, yerel sayfa açılıyor") == 1; }))
        << log();
    EXPECT_EQ(log_count("pencere açılıyor:"), 0);
    site_.come_up();

    const auto pid = std::to_string(launcher->pid());
    std::string window;
    ASSERT_TRUE(wait_until([&] {
        window = first_line_of("xdotool search --onlyvisible --pid " + pid + " 2>/dev/null");
        return !window.empty();
    })) << log();
    // "Yeniden dene" is the page's first button: a click on the page's
    // empty corner leaves nothing focused, Tab reaches the button and
    // Return presses it. Repeated until the window shows the site, for a
    // page that was still loading at the first try.
    const auto press =
        "xdotool mousemove --window " + window + " 4 4 click 1 sleep 0.2 key Tab sleep 0.2 key Return";
    EXPECT_TRUE(wait_until([&] {
        if (loads("/") > 0) return true;
        std::system(press.c_str());
        return wait_until([&] { return loads("/") > 0; }, 2s);
    })) << log();
    EXPECT_EQ(calls("/"), 1);
    EXPECT_TRUE(launcher->running());
}

}  // namespace
}  // namespace mervak::test
