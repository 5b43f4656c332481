// The device identity: the name of this computer as the sign-in address
// carries it, and the random device id.
#pragma once

#include <optional>
#include <string>

namespace mervak {

// From COMPUTERNAME, then HOSTNAME (each only when set and valid UTF-8), then
// the system host name; "Bilgisayar" when the value found is blank or none
// is found. Formatted as "{} (Linux)" and cut to 80 scalar values.
std::string device_name_from(const char* computername, const char* hostname,
                             const std::optional<std::string>& system_host_name);
std::string device_name();

// A new device id: a random UUID version 4 as 32 lower-case hex digits.
std::string new_device_id();

}  // namespace mervak
