#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "child.h"
#include "tests/support/unnamed_desktop.h"

namespace mervak::test {
namespace {

constexpr const char* kAppId = "test.mervak.Links";
const std::string kEntry = std::string(kAppId) + ".mervak.desktop";

class LinkRegistration : public ::testing::Test {
protected:
    std::filesystem::path data_home() const { return home_.path() / "data"; }
    std::filesystem::path config_home() const { return home_.path() / "config"; }
    std::filesystem::path record() const { return home_.path() / "record"; }

    // A session that names no desktop: links open as under a plain window
    // manager.
    EnvChanges env() const {
        EnvChanges changes = {{"XDG_DATA_HOME", data_home().string()},
                              {"XDG_CONFIG_HOME", config_home().string()},
                              {"MERVAK_PROBE_RECORD", record().string()}};
        for (const auto name : kDesktopNamingVariables) {
            changes.emplace(name, std::nullopt);
        }
        return changes;
    }

    // One line of a child's output and its exit code.
    std::pair<std::string, int> run(const std::vector<std::string>& argv) const {
        Child child(argv, env());
        auto line = child.read_line().value_or("");
        return {line, child.wait().value_or(-1)};
    }

    std::string default_handler() const {
        return run({"xdg-mime", "query", "default", "x-scheme-handler/mervak"}).first;
    }

    // The Exec line of the launcher's entry.
    std::string exec_line() const {
        std::ifstream in(data_home() / "applications" / kEntry);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("Exec=")) {
                return line;
            }
        }
        return "";
    }

    // A copy of the probe under `folder`, as a launcher installed there.
    std::filesystem::path install_probe(const std::string& folder) const {
        const auto dir = home_.path() / folder;
        std::filesystem::create_directories(dir);
        const auto program = dir / "mervak-launcher";
        std::filesystem::copy_file(kProbe, program);
        return program;
    }

    PrivateBus bus_;
    TempDir home_;
};

TEST_F(LinkRegistration, ALinkStartsTheExecutableThatRegisteredLast) {
    // Each start registers again, from wherever it runs. A plain path stands
    // unquoted in the entry, and xdg-open starts it with no desktop named. A
    // path holding a character that the entry's command line must quote is
    // quoted, which xdg-open's generic way cannot start: the desktop's own
    // opener does. GIO cannot start a program whose path holds "%", so that
    // start reports it and the earlier registration stays in force.
    struct Row {
        std::string folder;
        bool registers;
        bool quoted;
    };
    const std::vector<Row> rows = {
        {"bin", true, false},
        {"kurulum_ş-1.0+a,b=c@d", true, false},
        {"we\"ird $HOME `id` \\dir; (x) * ?", true, true},
        {"yedek~#1", true, true},
        {"yüzde 100% kurulum", false, true},
        {"ikinci kurulum", true, true},
        {"son", true, false},
    };
    std::filesystem::path handler;
    bool handler_quoted = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].folder);
        const auto program = install_probe(rows[i].folder);
        const auto [text, code] = run({program.string(), "register", kAppId, "mervak"});
        if (rows[i].registers) {
            EXPECT_EQ(text, "ok");
            EXPECT_EQ(code, 0);
            handler = program;
            handler_quoted = rows[i].quoted;
        } else {
            EXPECT_EQ(text,
                      "a desktop entry cannot start a program whose path holds '%': " + program.string());
            EXPECT_EQ(code, 1);
        }
        EXPECT_EQ(default_handler(), kEntry);
        if (handler_quoted) {
            EXPECT_TRUE(exec_line().starts_with("Exec=\"")) << exec_line();
        } else {
            EXPECT_EQ(exec_line(), "Exec=" + handler.string() + " %u");
        }

        const std::string link = "mervak://indir/" + std::to_string(i);
        const auto opened = handler_quoted ? run({"gio", "open", link}) : run({"xdg-open", link});
        EXPECT_EQ(opened.second, 0) << opened.first;
        const auto launches = recorded(record(), i + 1);
        ASSERT_EQ(launches.size(), i + 1);
        EXPECT_EQ(launches.back(), (std::vector<std::string>{handler.string(), link}));
    }

    // The entry names the icon installed under the identifier's name, and
    // passes the desktop's own check.
    const auto file = data_home() / "applications" / kEntry;
    std::ifstream in(file);
    const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/mervak;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + std::string(kAppId) + "\n"), std::string::npos) << entry;
    EXPECT_EQ(run({"desktop-file-validate", file.string()}), std::make_pair(std::string(), 0)) << entry;
}

TEST_F(LinkRegistration, UnregisteringLeavesNoHandler) {
    ASSERT_EQ(run({kProbe, "is-registered", kAppId, "mervak"}).first, "no");
    ASSERT_EQ(run({kProbe, "register", kAppId, "mervak"}).first, "ok");
    EXPECT_EQ(run({kProbe, "is-registered", kAppId, "mervak"}).first, "yes");

    EXPECT_EQ(run({kProbe, "unregister", kAppId, "mervak"}), std::make_pair(std::string("ok"), 0));
    EXPECT_EQ(run({kProbe, "is-registered", kAppId, "mervak"}).first, "no");
    EXPECT_EQ(default_handler(), "");
    EXPECT_FALSE(std::filesystem::exists(data_home() / "applications" / kEntry));
}

TEST_F(LinkRegistration, AFailureIsReportedWithItsText) {
    std::ofstream(data_home()) << "a file where the data folder should be";
    const auto [text, code] = run({kProbe, "register", kAppId, "mervak"});
    EXPECT_NE(code, 0);
    EXPECT_NE(text.find((data_home() / "applications").string()), std::string::npos) << text;
    EXPECT_EQ(default_handler(), "");
}

}  // namespace
}  // namespace mervak::test
