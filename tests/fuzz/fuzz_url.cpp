// URL parsing of arbitrary bytes, with and without a base. A parsed URL's
// serialisation must parse again to the same serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/url/url.h"

namespace {

void check_round_trip(const mervak::Url& url) {
    const std::string href = url.href();
    const auto again = mervak::Url::parse(href);
    if (!again || again->href() != href) std::abort();
    (void)url.origin();
    (void)url.host();
    (void)url.pathname();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto url = mervak::Url::parse(text)) check_round_trip(*url);

    // Bytes up to the first newline are the base, the rest the input.
    const std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos) {
        if (const auto base = mervak::Url::parse(text.substr(0, newline))) {
            if (const auto url = mervak::Url::parse(text.substr(newline + 1), &*base)) check_round_trip(*url);
        }
    }
    (void)mervak::domain_to_ascii(text);
    return 0;
}
