#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"

namespace mervak::test {
namespace {

constexpr const char* kFileManagerXml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on the test's bus that writes down what it was asked to show.
class RecordingFileManager {
public:
    explicit RecordingFileManager(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&RecordingFileManager::on_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        g_variant_unref(reply);
    }
    ~RecordingFileManager() {
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    std::vector<std::pair<std::vector<std::string>, std::string>> calls;

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const gchar** uris = nullptr;
        const gchar* startup_id = nullptr;
        g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
        std::vector<std::string> list(uris, uris + g_strv_length(const_cast<gchar**>(uris)));
        g_free(uris);
        static_cast<RecordingFileManager*>(self)->calls.emplace_back(list, startup_id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

// A file URI's path; GIO hands local files to a program's %u as plain paths.
std::string path_of(const std::string& uri) {
    if (uri.starts_with("/")) {
        return uri;
    }
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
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
    for (const auto& path : {file_, game_}) {
        EXPECT_EQ(reveal(path.string()), std::make_pair(std::string("ok"), 0));
    }
    ASSERT_EQ(manager.calls.size(), 2u);
    ASSERT_EQ(manager.calls[0].first.size(), 1u);
    EXPECT_EQ(path_of(manager.calls[0].first[0]), file_.string());
    EXPECT_EQ(manager.calls[0].second, "");
    ASSERT_EQ(manager.calls[1].first.size(), 1u);
    EXPECT_EQ(path_of(manager.calls[1].first[0]), game_.string());
}

TEST_F(Reveal, WithoutAFileManagerTheContainingFolderOpens) {
    install_recorder(home_.path() / "data", home_.path() / "config", {"inode/directory"});
    struct Row {
        std::string path;
        std::filesystem::path opened;
    };
    const std::vector<Row> rows = {
        {file_.string(), game_},
        {game_.string(), game_.parent_path()},
        {game_.string() + "/", game_.parent_path()},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path);
        EXPECT_EQ(reveal(rows[i].path), std::make_pair(std::string("ok"), 0));
        const auto launches = recorded(record_, i + 1);
        ASSERT_EQ(launches.size(), i + 1);
        ASSERT_EQ(launches.back().size(), 2u);
        EXPECT_EQ(path_of(launches.back()[1]), rows[i].opened.string());
    }
}

TEST_F(Reveal, AMissingPathIsRefused) {
    RecordingFileManager manager(bus_.address());
    const auto missing = (game_ / "yok.bin").string();
    EXPECT_EQ(reveal(missing), std::make_pair("path does not exist: " + missing, 1));
    EXPECT_TRUE(manager.calls.empty());
}

}  // namespace
}  // namespace mervak::test
