#include "shell/return_path.h"

#include "core/signin/auth.h"

namespace mervak::shell {

std::string encode_path_component(std::uint8_t byte) {
    // The query-value encoding, except that "/" stays a separator.
    if (byte == '/') {
        return "/";
    }
    return url_encode_byte(byte);
}

std::string encode_path(std::string_view path) {
    std::string out;
    for (const char c : path) {
        out += encode_path_component(static_cast<std::uint8_t>(c));
    }
    return out;
}

}  // namespace mervak::shell
