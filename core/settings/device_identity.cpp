/*
 * Derives the device's display name and makes random device ids. device_name_from uses the first
 * usable source, in the order COMPUTERNAME, HOSTNAME, then the system host name. It appends "
 * (Linux)" and cuts the result to 80 scalars. new_device_id fills 16 bytes from getrandom and sets
 * the UUID version and variant bits.
 */
#include "core/settings/device_identity.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/settings/settings.h"
#include "platform/paths.h"

namespace mervak {
namespace {

constexpr std::size_t kMaxNameScalars = 80;

// A null or invalid-UTF-8 value is rejected, but an empty one is accepted.
std::optional<std::string> usable(const char* value) {
    if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string device_name_from(const char* computername, const char* hostname,
                             const std::optional<std::string>& system_host_name) {
    std::optional<std::string> found = usable(computername);
    if (!found) found = usable(hostname);
    if (!found && system_host_name) found = usable(system_host_name->c_str());
    std::string name = "Bilgisayar";
    // Only the first usable source is checked for blankness, so a blank COMPUTERNAME gives
    // "Bilgisayar" even when HOSTNAME is set.
    if (found && !utf8::trim_white_space(*found).empty()) {
        name = *found;
    }
    // The suffix counts toward the 80 scalars, so a long name can cut " (Linux)" short.
    return std::string(utf8::first_scalars(fmt::format("{} (Linux)", name), kMaxNameScalars));
}

std::string device_name() {
    return device_name_from(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"),
                            platform::system_host_name());
}

std::string new_device_id() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked; the loop continues from `filled` until all 16
    // are set and retries after EINTR.
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The kernel's random source is always there on a supported system.
            std::perror("getrandom");
            std::abort();
        }
        filled += static_cast<std::size_t>(n);
    }
    // The high nibble of byte 6 becomes 4, and the top two bits of byte 8 become 10.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string id;
    id.reserve(32);
    // Each byte gives two hex digits, so the 16 bytes give the 32 reserved characters.
    for (const unsigned char b : bytes) {
        fmt::format_to(std::back_inserter(id), "{:02x}", b);
    }
    return id;
}

}  // namespace mervak
