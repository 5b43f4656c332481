#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "child.h"

namespace mervak::test {
namespace {

constexpr const char* kAppId = "test.mervak.Links";
const std::string kEntry = std::string(kAppId) + ".mervak.desktop";

class LinkRegistration : public ::testing::Test {
protected:
    std::filesystem::path data_home() const { return home_.path() / "data"; }
    std::filesystem::path config_home() const { return home_.path() / "config"; }
    std::filesystem::path record() const { return home_.path() / "record"; }

    EnvChanges env() const {
        return {{"XDG_DATA_HOME", data_home().string()},
                {"XDG_CONFIG_HOME", config_home().string()},
                {"XDG_CURRENT_DESKTOP", std::nullopt},
                {"MERVAK_PROBE_RECORD", record().string()}};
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
    // Each start registers again, from wherever it runs. The folder names
    // hold the characters a desktop entry's command line must quote; GIO
    // cannot start a program whose path holds "%", so that start reports it
    // and the earlier registration stays in force.
    struct Row {
        std::string folder;
        bool registers;
    };
    const std::vector<Row> rows = {
        {"bin", true},
        {"we\"ird $HOME `id` \\dir; (x) * ?", true},
        {"yüzde 100% kurulum", false},
        {"ikinci kurulum", true},
    };
    std::filesystem::path handler;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].folder);
        const auto program = install_probe(rows[i].folder);
        const auto [text, code] = run({program.string(), "register", kAppId, "mervak"});
        if (rows[i].registers) {
            EXPECT_EQ(text, "ok");
            EXPECT_EQ(code, 0);
            handler = program;
        } else {
            EXPECT_EQ(text,
                      "a desktop entry cannot start a program whose path holds '%': " + program.string());
            EXPECT_EQ(code, 1);
        }
        EXPECT_EQ(default_handler(), kEntry);

        const std::string link = "mervak://indir/" + std::to_string(i);
        EXPECT_EQ(run({"gio", "open", link}).second, 0);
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
