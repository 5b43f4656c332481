/*
 * Opens a connection of its own to the given bus address, exports a ShowItems handler at
 * /org/freedesktop/FileManager1 and then claims the name org.freedesktop.FileManager1, so that
 * callers on that bus reach this object. Each arriving call is unpacked by on_call into its URI
 * list and startup id, appended to calls_, and answered with an empty reply. The destructor
 * unregisters the object before it closes and releases the connection.
 */
#include "tests/support/recording_file_manager.h"

#include <gio/gio.h>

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

}  // namespace

RecordingFileManager::RecordingFileManager(const std::string& bus_address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    // The vtable is static because the connection keeps its address for as long as the object
    // stays registered; `this` is passed as user data so that the static on_call can find its
    // instance.
    static const GDBusInterfaceVTable vtable = {&RecordingFileManager::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is requested only after the object is registered, so a caller that sees the new
    // owner already finds the handler; the (u) result is released unread.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_variant_unref(reply);
}

RecordingFileManager::~RecordingFileManager() {
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

void RecordingFileManager::on_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
    const gchar** uris = nullptr;
    const gchar* startup_id = nullptr;
    // With ^a&s only the array of pointers is newly allocated and the strings point into
    // `parameters`, so they are copied into std::string before the array alone is freed.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
    std::vector<std::string> list(uris, uris + g_strv_length(const_cast<gchar**>(uris)));
    g_free(uris);
    static_cast<RecordingFileManager*>(self)->calls_.emplace_back(std::move(list), startup_id);
    // A null value gives the empty reply that a method with no out arguments expects.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace mervak::test
