// A dbus-daemon of the test's own, with no activatable services, as the
// session bus of the test process and of every child it starts while the
// bus is up. DISPLAY is kept (GTestDBus would clear it).
#pragma once

#include <string>

typedef struct _GTestDBus GTestDBus;

namespace mervak::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    std::string address() const;

private:
    GTestDBus* bus_ = nullptr;
};

}  // namespace mervak::test
