/*
 * Tests the probe's reveal verb, run as a child on a private bus with its own XDG folders. When a
 * recording file manager is on the bus, the item itself is shown. Without one, the containing
 * folder opens through a recorded inode/directory handler. A missing path is refused before
 * anything is called. The paths hold non-ASCII letters and spaces, so any loss in URI encoding
 * shows up as a mismatch.
 */
#include <fstream>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "child.h"
#include "tests/support/recording_file_manager.h"

namespace mervak::test {
namespace {

// A file URI's path; GIO hands local files to a program's %u as plain paths.
std::string path_of(const std::string& uri) {
    // Handlers may get a plain path or a file URI; a leading slash means it is already a path.
    if (uri.starts_with("/")) {
        return uri;
    }
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    // A non-file URI yields text no expected path can equal, so the assertion fails showing the
    // URI.
    std::string text = path != nullptr ? path : "not a file URI: " + uri;
    g_free(path);
    return text;
}

class Reveal : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(game_);
        std::ofstream(file_) << "bytes";
    }

    EnvChanges env() const {
        return {{"XDG_DATA_HOME", (home_.path() / "data").string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                {"MERVAK_PROBE_RECORD", record_.string()}};
    }

    std::pair<std::string, int> reveal(const std::string& path) const {
        Child child({kProbe, "reveal", path}, env());
        // A child that prints nothing or does not exit normally gives "" and -1, which never match
        // an expected pair.
        auto line = child.read_line().value_or("");
        return {line, child.wait().value_or(-1)};
    }

    PrivateBus bus_;
    TempDir home_;
    const std::filesystem::path game_ = home_.path() / "İndirilenler" / "Oyun Adı";
    const std::filesystem::path file_ = game_ / "veri 1.bin";
    const std::filesystem::path record_ = home_.path() / "record";
};

TEST_F(Reveal, TheFileManagerOnTheBusShowsTheItem) {
    RecordingFileManager manager(bus_.address());
    // The file is revealed before the folder, so the recorded calls come in that order.
    for (const auto& path : {file_, game_}) {
        EXPECT_EQ(reveal(path.string()), std::make_pair(std::string("ok"), 0));
    }
    ASSERT_EQ(manager.calls().size(), 2u);
    ASSERT_EQ(manager.calls()[0].first.size(), 1u);
    EXPECT_EQ(path_of(manager.calls()[0].first[0]), file_.string());
    EXPECT_EQ(manager.calls()[0].second, "");
    ASSERT_EQ(manager.calls()[1].first.size(), 1u);
    EXPECT_EQ(path_of(manager.calls()[1].first[0]), game_.string());
}

TEST_F(Reveal, WithoutAFileManagerTheContainingFolderOpens) {
    install_recorder(home_.path() / "data", home_.path() / "config", {"inode/directory"});
    struct Row {
        std::string path;
        std::filesystem::path opened;
    };
    // A folder opens its parent whether or not it ends in a slash. For example, ".../Oyun Adı/"
    // must open ".../İndirilenler", not the folder itself.
    const std::vector<Row> rows = {
        {file_.string(), game_},
        {game_.string(), game_.parent_path()},
        {game_.string() + "/", game_.parent_path()},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path);
        EXPECT_EQ(reveal(rows[i].path), std::make_pair(std::string("ok"), 0));
        // Launches accumulate in one record file, so after row i there are i+1 entries, and only
        // the last belongs to this row.
        const auto launches = recorded(record_, i + 1);
        ASSERT_EQ(launches.size(), i + 1);
        // Each entry is the handler's argv: the probe program and the one location it was given.
        ASSERT_EQ(launches.back().size(), 2u);
        EXPECT_EQ(path_of(launches.back()[1]), rows[i].opened.string());
    }
}

TEST_F(Reveal, AMissingPathIsRefused) {
    RecordingFileManager manager(bus_.address());
    const auto missing = (game_ / "yok.bin").string();
    EXPECT_EQ(reveal(missing), std::make_pair("path does not exist: " + missing, 1));
    // Not even one call is made, so the existence check comes before the bus is used.
    EXPECT_TRUE(manager.calls().empty());
}

}  // namespace
}  // namespace mervak::test
