/*
 * Turns a typed or stored server address into a parsed URL: surrounding white space and trailing
 * slashes are dropped before parsing. Only https is accepted, or plain http to the local machine,
 * and the address must have a host name.
 */
#include "core/settings/server_address.h"

#include <string>

#include "core/base/utf8.h"

namespace mervak {

Result<Url> normalize_server(std::string_view input) {
    std::string_view rest = utf8::trim_white_space(input);
    while (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.empty()) {
        return CoreError::bad_server("adres boş");
    }
    auto url = Url::parse(rest);
    if (!url) {
        return CoreError::bad_server(std::string(input));
    }
    // The parser has lower-cased the host of every http(s) address.
    const std::string host = url->hostname();
    const bool local = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    if (url->scheme() != "https" && !(url->scheme() == "http" && local)) {
        return CoreError::bad_server("yalnızca https adresleri kullanılabilir");
    }
    if (host.empty()) {
        return CoreError::bad_server("adreste sunucu adı yok");
    }
    return std::move(*url);
}

}  // namespace mervak
