#include "core/signin/deeplink.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mervak {
namespace {

const std::string kHexA(64, 'a');
const std::string kHexB = std::string(32, '0') + std::string(32, 'f');

// Shorthands for the three alternatives of DeepLink::target.
DeepLink download(std::uint64_t id) {
    return DeepLink{DeepLink::Download{id}};
}
DeepLink game(std::string slug) {
    return DeepLink{DeepLink::Game{std::move(slug)}};
}
DeepLink library() {
    return DeepLink{DeepLink::Library{}};
}

// Names the alternative held, for messages; a target that is neither Download nor Game prints as
// Library.
std::string describe(const DeepLink& link) {
    if (const auto* d = std::get_if<DeepLink::Download>(&link.target)) {
        return "Download(" + std::to_string(d->id) + ")";
    }
    if (const auto* g = std::get_if<DeepLink::Game>(&link.target)) {
        return "Game(" + g->slug + ")";
    }
    return "Library";
}

struct LinkRow {
    std::string text;
    std::optional<DeepLink> expected;  // nullopt: BadLink
};

TEST(ParseLink, DestinationsAndRefusals) {
    // 190 characters with a letter at each end and digits between, the longest slug the rows
    // accept; one more letter is refused.
    const std::string slug190 = "a" + std::string(188, '0') + "z";
    // Rows show Unicode white space trimmed at both ends, but not zero width space or stray UTF-8
    // bytes. Scheme and word are case-insensitive, and trailing slashes, query and fragment are
    // dropped. Download ids are 1 to 12 digits, leading zeros included, with a value above zero.
    // Slugs are lowercase ASCII letters, digits and single inner hyphens.
    const std::vector<LinkRow> rows = {
        // White space around the link, Unicode included.
        {"mervak://indir/5\n", download(5)},
        {" \t\r\nmervak://indir/5 \t", download(5)},
        {"\u00a0\u2003mervak://kitaplik\u3000\u2028", library()},
        {"\u200bmervak://kitaplik", std::nullopt},    // zero width space is not white space
        {"mervak://kitaplik\xe2\x80", std::nullopt},  // truncated UTF-8 at the end stays
        {"\xe2\x80 mervak://kitaplik", std::nullopt},
        {"mervak://kitaplik \xff", std::nullopt},
        // Letter case of scheme and word.
        {"MERVAK://Indir/5", download(5)},
        {"Mervak://KITAPLIK", library()},
        {"MeRvAk://OyUn/abc", game("abc")},
        // Trailing slashes, query and fragment.
        {"mervak://indir/5/?from=x#top", download(5)},
        {"mervak://kitaplik/", library()},
        {"mervak://kitaplik///", library()},
        {"mervak://indir/5#a/b/c", download(5)},
        {"mervak://indir/7?q=%20", download(7)},
        {"mervak://indir/7#..\\", download(7)},
        // Download ids.
        {"mervak://indir/000000000042", download(42)},
        {"mervak://indir/999999999999", download(999999999999ULL)},
        {"mervak://indir/1", download(1)},
        {"mervak://indir/0000000000042", std::nullopt},
        {"mervak://indir/1000000000000", std::nullopt},
        {"mervak://indir/0", std::nullopt},
        {"mervak://indir/000000000000", std::nullopt},
        {"mervak://indir/+5", std::nullopt},
        {"mervak://indir/-5", std::nullopt},
        {"mervak://indir/5a", std::nullopt},
        {"mervak://indir/0x5", std::nullopt},
        {"mervak://indir/5 6", std::nullopt},
        {"mervak://indir", std::nullopt},
        {"mervak://indir/", std::nullopt},
        // Slugs.
        {"mervak://oyun/yeni-oyun-2", game("yeni-oyun-2")},
        {"mervak://oyun/" + slug190, game(slug190)},
        {"mervak://oyun/" + slug190 + "b", std::nullopt},
        {"mervak://oyun/-a", std::nullopt},
        {"mervak://oyun/a-", std::nullopt},
        {"mervak://oyun/a--b", std::nullopt},
        {"mervak://oyun/Oyun", std::nullopt},
        {"mervak://oyun/a_b", std::nullopt},
        {"mervak://oyun/a.b", std::nullopt},
        {"mervak://oyun/\xc3\xa7", std::nullopt},
        {"mervak://oyun", std::nullopt},
        // Segment counts.
        {"mervak://kitaplik/x", std::nullopt},
        {"mervak:///indir/5", std::nullopt},
        {"mervak://indir//5", std::nullopt},
        {"mervak://indir/5/6", std::nullopt},
        // Forbidden bytes before the query or fragment.
        {"mervak://oyun/a%2Db", std::nullopt},
        {"mervak://indir/5\\", std::nullopt},
        {"mervak://oyun/a..b", std::nullopt},
        {"mervak://../indir", std::nullopt},
        // Other words, and texts that are no link.
        {"mervak://yetki?kod=" + kHexA + "&durum=" + kHexB, std::nullopt},
        {"mervak://yetki", std::nullopt},
        {"mervak://magaza", std::nullopt},
        {"mervak://", std::nullopt},
        {"mervak:/", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://indir/5", std::nullopt},
        {"mervakx//indir/5", std::nullopt},
        {std::string("mervak://indir/5\0", 17), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = parse_link(row.text);
        if (row.expected) {
            ASSERT_TRUE(result.ok()) << result.error().debug();
            EXPECT_EQ(*result, *row.expected) << describe(*result);
        } else {
            // The message after an ASSERT is built only when the assertion fails, that is when
            // result holds a link, so *result has a value to describe there.
            ASSERT_FALSE(result.ok()) << describe(*result);
            EXPECT_EQ(result.error(), CoreError::bad_link());
        }
    }
}

struct CallbackRow {
    std::string text;
    std::optional<AuthCallback> expected;  // nullopt: BadLink
};

TEST(ParseAuthCallback, SignInLinksAndRefusals) {
    const std::string kHexC(64, 'c');
    const std::string upper(64, 'A');
    // AuthCallback holds the code and then the state. The keys are "kod" and "durum" in either
    // order, both values must be 64 lowercase hex digits, and slashes after "yetki" are allowed
    // before the query.
    const std::vector<CallbackRow> rows = {
        {"mervak://yetki?kod=" + kHexA + "&durum=" + kHexB, AuthCallback{kHexA, kHexB}},
        {"mervak://YETKI/?kod=" + kHexA + "&durum=" + kHexB, AuthCallback{kHexA, kHexB}},
        {"MERVAK://Yetki///?durum=" + kHexB + "&kod=" + kHexA, AuthCallback{kHexA, kHexB}},
        {"\t mervak://yetki?kod=" + kHexA + "&durum=" + kHexB + "\r\n", AuthCallback{kHexA, kHexB}},
        // Other keys, empty pieces and pieces without "=" are passed over.
        {"mervak://yetki?&x=1&kod=" + kHexA + "&&bos&durum=" + kHexB + "&", AuthCallback{kHexA, kHexB}},
        // A later valid value wins; a later invalid one leaves the earlier.
        {"mervak://yetki?kod=" + kHexA + "&kod=" + kHexC + "&durum=" + kHexB, AuthCallback{kHexC, kHexB}},
        {"mervak://yetki?kod=" + kHexA + "&kod=xyz&durum=" + kHexB, AuthCallback{kHexA, kHexB}},
        {"mervak://yetki?durum=" + kHexB + "&durum=&kod=" + kHexA, AuthCallback{kHexA, kHexB}},
        // Only the first "=" splits a piece.
        {"mervak://yetki?kod=" + kHexA + "&durum=" + kHexB + "=", std::nullopt},
        // Keys are case-sensitive.
        {"mervak://yetki?KOD=" + kHexA + "&durum=" + kHexB, std::nullopt},
        {"mervak://yetki?kod=" + kHexA + "&Durum=" + kHexB, std::nullopt},
        // Values: upper-case hex, percent-encoding, lengths 63 and 65.
        {"mervak://yetki?kod=" + upper + "&durum=" + kHexB, std::nullopt},
        {"mervak://yetki?kod=%61" + kHexA.substr(1) + "&durum=" + kHexB, std::nullopt},
        {"mervak://yetki?kod=" + kHexA.substr(1) + "&durum=" + kHexB, std::nullopt},
        {"mervak://yetki?kod=" + kHexA + "a&durum=" + kHexB, std::nullopt},
        // One key only.
        {"mervak://yetki?kod=" + kHexA, std::nullopt},
        {"mervak://yetki?durum=" + kHexB, std::nullopt},
        // A fragment stays part of the last value.
        {"mervak://yetki?kod=" + kHexA + "&durum=" + kHexB + "#x", std::nullopt},
        {"mervak://yetki#?kod=" + kHexA + "&durum=" + kHexB, std::nullopt},
        // The path word.
        {"mervak://yetki", std::nullopt},
        {"mervak://yetki/", std::nullopt},
        {"mervak://yetkii?kod=" + kHexA + "&durum=" + kHexB, std::nullopt},
        {"mervak:///yetki?kod=" + kHexA + "&durum=" + kHexB, std::nullopt},
        {"mervak://indir/5?kod=" + kHexA + "&durum=" + kHexB, std::nullopt},
        {"https://yetki?kod=" + kHexA + "&durum=" + kHexB, std::nullopt},
        {"mervak://", std::nullopt},
        {"mervak:", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = parse_auth_callback(row.text);
        if (row.expected) {
            ASSERT_TRUE(result.ok()) << result.error().debug();
            EXPECT_EQ(*result, *row.expected);
        } else {
            // As above, result->code and result->state are read only when the assertion fails,
            // which means parsing succeeded.
            ASSERT_FALSE(result.ok()) << result->code << " " << result->state;
            EXPECT_EQ(result.error(), CoreError::bad_link());
        }
    }
}

}  // namespace
}  // namespace mervak
