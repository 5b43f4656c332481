// parse_auth_callback on any bytes: never crashes, and an accepted code and
// state are 64 lower-case hex digits taken from the text as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/signin/deeplink.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_lower_hex64(std::string_view value) {
    require(value.size() == 64);
    for (const char c : value) {
        require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto callback = mervak::parse_auth_callback(text);
    if (!callback.ok()) {
        require(callback.error() == mervak::CoreError::bad_link());
        return 0;
    }
    check_lower_hex64(callback->code);
    check_lower_hex64(callback->state);
    require(text.find("kod=" + callback->code) != std::string_view::npos);
    require(text.find("durum=" + callback->state) != std::string_view::npos);
    return 0;
}
