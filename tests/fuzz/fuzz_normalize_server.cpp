// normalize_server on any bytes: never crashes; a refusal is BadServer with a
// reason; an accepted address, written out, is accepted again with the same
// origin. (Its path may change on the second pass: the trailing slashes are
// cut before the parser resolves dot segments, so "https://h//." gives
// "https://h//", and that gives "https://h/".)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings/server_address.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = mervak::normalize_server(input);
    if (!url) {
        require(url.error().kind() == mervak::ErrorKind::BadServer);
        require(!url.error().text().empty());
        return 0;
    }
    const std::string href = url->href();
    const auto again = mervak::normalize_server(href);
    require(again.ok());
    require(again->origin() == url->origin());
    return 0;
}
