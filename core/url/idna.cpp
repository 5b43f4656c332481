#include <algorithm>
#include <climits>
#include <memory>

#include <unicode/uidna.h>

#include "core/base/utf8.h"
#include "core/url/host.h"
#include "core/url/percent_encode.h"
#include "core/url/url.h"

namespace mervak {

namespace {

// A run of code points and what UTS #46 now makes of them: nothing
// (ignored) when target is 0, else first..last map to target onwards.
struct Remap {
    char32_t first;
    char32_t last;
    char32_t target;
};

// UTS #46 changed the status of these code points after Unicode 15.0, the
// version ICU 72 carries: they were disallowed (U+1E9E mapped to "ss") and
// are now ignored or mapped. Applying the newer mapping first gives current
// browsers' results; ICU maps each target to itself. U+1806 became valid,
// which no mapping can express: it stays disallowed.
constexpr Remap kNewerMappings[] = {
    {0x04C0, 0x04C0, 0x04CF},    // Cyrillic palochka
    {0x10A0, 0x10C5, 0x2D00},    // Georgian capital letters An to Hoe
    {0x115F, 0x1160, 0},         // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5, 0},         // Khmer inherent vowels
    {0x180E, 0x180E, 0},         // Mongolian vowel separator
    {0x1E9E, 0x1E9E, 0x00DF},    // capital sharp s
    {0x2061, 0x2063, 0},         // invisible mathematical operators
    {0x206A, 0x206F, 0},         // deprecated format characters
    {0x2132, 0x2132, 0x214E},    // turned capital F
    {0x2183, 0x2183, 0x2184},    // reversed Roman numeral one hundred
    {0x3164, 0x3164, 0},         // Hangul filler
    {0xFFA0, 0xFFA0, 0},         // halfwidth Hangul filler
    {0x1D173, 0x1D17A, 0},       // musical beam, tie, slur and phrase controls
    {0x2F868, 0x2F868, 0x36FC},  // CJK compatibility ideographs
    {0x2F874, 0x2F874, 0x5F53}, {0x2F91F, 0x2F91F, 0x243AB},
    {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

std::string apply_newer_mappings(const std::string& domain) {
    std::string out;
    out.reserve(domain.size());
    for (char32_t c : utf8::code_points(domain)) {
        const auto* row = std::find_if(std::begin(kNewerMappings), std::end(kNewerMappings),
                                       [c](const Remap& r) { return c >= r.first && c <= r.last; });
        if (row == std::end(kNewerMappings)) {
            url::utf8_append(out, c);
        } else if (row->target != 0) {
            url::utf8_append(out, row->target + (c - row->first));
        }
    }
    return out;
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The URL Standard's options: CheckHyphens off, CheckBidi and CheckJoiners
// on, nontransitional processing; STD3 rules and DNS lengths only when
// strict. ICU has no switch for the hyphen and length checks, so their
// error bits are masked out afterwards.
const UIDNA* idna_for(bool be_strict) {
    auto open = [](bool strict) {
        std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                UIDNA_NONTRANSITIONAL_TO_UNICODE;
        if (strict) options |= UIDNA_USE_STD3_RULES;
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(options, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    };
    static const std::unique_ptr<UIDNA, IdnaCloser> lenient = open(false);
    static const std::unique_ptr<UIDNA, IdnaCloser> strict = open(true);
    return be_strict ? strict.get() : lenient.get();
}

std::uint32_t ignored_idna_errors(bool be_strict) {
    std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (!be_strict) {
        ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    }
    return ignored;
}

std::optional<std::string> uts46_to_ascii(const std::string& domain, bool be_strict) {
    const UIDNA* idna = idna_for(be_strict);
    if (idna == nullptr || domain.size() > INT_MAX / 4) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info{};
        info.size = sizeof(UIDNAInfo);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors(be_strict)) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    // Invalid UTF-8 becomes U+FFFD, which UTS #46 refuses.
    const std::string text = utf8::lossy(domain);
    const bool is_ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });

    std::optional<std::string> result;
    if (is_ascii && !be_strict) {
        // For an ASCII domain the lenient options only lower-case it; ASCII
        // labels are taken as they are, "xn--" ones included.
        result = text;
        for (char& c : *result) c = static_cast<char>(url::ascii_lower(static_cast<unsigned char>(c)));
    } else {
        result = uts46_to_ascii(apply_newer_mappings(text), be_strict);
    }
    if (!result || result->empty()) return std::nullopt;
    for (unsigned char c : *result) {
        if (url::is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    return result;
}

}  // namespace mervak
