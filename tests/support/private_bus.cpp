#include "tests/support/private_bus.h"

#include <cstdlib>
#include <optional>

#include <gio/gio.h>

namespace mervak::test {

namespace {

// GTestDBus unsets DISPLAY whenever it starts or stops a bus; the windows
// of the tests need it.
template <typename Fn>
void keeping_display(Fn fn) {
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> saved =
        display != nullptr ? std::optional<std::string>(display) : std::nullopt;
    fn();
    if (saved) {
        g_setenv("DISPLAY", saved->c_str(), TRUE);
    }
}

}  // namespace

PrivateBus::PrivateBus() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    keeping_display([this] { g_test_dbus_up(bus_); });
}

PrivateBus::~PrivateBus() {
    keeping_display([this] { g_test_dbus_down(bus_); });
    g_object_unref(bus_);
}

std::string PrivateBus::address() const {
    return g_test_dbus_get_bus_address(bus_);
}

}  // namespace mervak::test
