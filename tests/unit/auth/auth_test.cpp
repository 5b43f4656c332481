/*
 * Tests the sign-in primitives. Random tokens are two version-4 UUIDs written as 64 lowercase hex
 * digits, hex_lower encodes 32 bytes, the challenge is the SHA-256 hex of the verifier's text, and
 * url_encode percent-encodes URL components. is_lower_hex64 checks the 64-digit form, and
 * check_callback accepts a code only when the link's state equals the pending one. Every refusal
 * by check_callback is the bad_link error.
 */
#include "core/signin/auth.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mervak {
namespace {

TEST(RandomToken, TwoVersion4UuidsInLowerHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Within each 32-digit half, index 12 is the version nibble and index 16 the variant
        // nibble; the second half repeats them at 44 and 48.
        const std::string token = random_token();
        ASSERT_TRUE(is_lower_hex64(token)) << token;
        // Positions 13, 17, 45 and 49 counted from 1.
        EXPECT_EQ(token[12], '4') << token;
        EXPECT_EQ(token[44], '4') << token;
        EXPECT_NE(std::string("89ab").find(token[16]), std::string::npos) << token;
        EXPECT_NE(std::string("89ab").find(token[48]), std::string::npos) << token;
        seen.insert(token);
    }
    // All 200 draws must differ; a repeat means the generator returned the same token twice.
    EXPECT_EQ(seen.size(), 200U);
}

TEST(RandomToken, EveryFreeNibbleVaries) {
    // A version or variant mask applied to the wrong byte would pin more
    // nibbles than the four above; so would a short read of the random source.
    std::vector<std::set<char>> values(64);
    for (int i = 0; i < 400; ++i) {
        const std::string token = random_token();
        for (std::size_t at = 0; at < 64; ++at) {
            values[at].insert(token[at]);
        }
    }
    for (std::size_t at = 0; at < 64; ++at) {
        SCOPED_TRACE(at + 1);
        // Over 400 draws a free nibble should reach more than 8 of its 16 values, the variant
        // nibble exactly the four values 8, 9, a and b, and the version nibble only '4'.
        if (at == 12 || at == 44) {
            EXPECT_EQ(values[at].size(), 1U);
        } else if (at == 16 || at == 48) {
            EXPECT_EQ(values[at].size(), 4U);
        } else {
            EXPECT_GT(values[at].size(), 8U);
        }
    }
}

TEST(HexLower, TwoDigitsPerByteZeroPadded) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i * 8 + 1 gives 0x01, 0x09, 0x11 up to 0xf1 at i = 30, and the last byte is then set to
        // 0xff, so the expected text starts "0109" (showing the zero padding) and ends "f1ff".
        bytes[i] = static_cast<std::uint8_t>(i * 8 + 1);
    }
    bytes[31] = 0xff;
    EXPECT_EQ(hex_lower(bytes), "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1ff");
    // The empty braces value-initialise all 32 bytes to zero, giving 64 '0' digits.
    EXPECT_EQ(hex_lower({}), std::string(64, '0'));
}

TEST(Challenge, Sha256OfTheVerifiersText) {
    // sha256 of the 64 ASCII bytes "0000...0000"; hashing the 32 zero bytes
    // that they spell gives 66687aad...
    EXPECT_EQ(challenge(std::string(64, '0')),
              "60e05bd1b195af2f94112fa7197a5c88289058840ce7c6df9693756bc6250f55");
    EXPECT_NE(challenge(std::string(64, '0')),
              "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925");
    EXPECT_EQ(challenge("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(challenge(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(UrlEncode, UnreservedKeptEverythingElseUpperPercent) {
    // Rows show uppercase hex in every escape, space as %20 rather than "+", and multi-byte UTF-8
    // encoded byte by byte. Only ASCII letters, digits and "-._~" stay as they are.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},
        {"Bilgisayar (Windows)", "Bilgisayar%20%28Windows%29"},
        {"\xc4\xb1", "%C4%B1"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"&=?#+ /%", "%26%3D%3F%23%2B%20%2F%25"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
        {"1.0.0", "1.0.0"},
    };
    for (const auto& [text, encoded] : rows) {
        EXPECT_EQ(url_encode(text), encoded) << text;
    }
}

TEST(UrlEncode, EveryByteAlone) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const std::string piece = url_encode_byte(byte);
        // Under the default C locale isalnum counts only ASCII letters and digits; the b < 128
        // test also keeps every high byte percent-encoded.
        const bool unreserved = std::isalnum(b) != 0 || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved && b < 128) {
            EXPECT_EQ(piece, std::string(1, static_cast<char>(b)));
        } else {
            char expected[4];
            // "%%%02X" prints a literal percent sign and two uppercase hex digits, three
            // characters plus the terminator that fills expected.
            std::snprintf(expected, sizeof expected, "%%%02X", b);
            EXPECT_EQ(piece, expected);
        }
    }
}

TEST(IsLowerHex64, LengthAndAlphabet) {
    // Only exactly 64 characters from 0-9a-f pass; a trailing uppercase letter, non-hex letter,
    // space or NUL each fails.
    const std::vector<std::pair<std::string, bool>> rows = {
        {std::string(64, 'f'), true},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {"", false},
        {std::string(63, 'a') + "A", false},
        {std::string(63, 'a') + "g", false},
        {std::string(63, 'a') + " ", false},
        {std::string(63, 'a') + std::string(1, '\0'), false},
    };
    for (const auto& [text, valid] : rows) {
        EXPECT_EQ(is_lower_hex64(text), valid) << text;
    }
}

TEST(CheckCallback, ReturnsTheCodeOnlyForAValidCodeAndTheSameState) {
    const std::string pending = random_token();
    const std::string code = random_token();
    // Arguments are the pending state, then the code and state from the link; on success the
    // result holds the code.
    const auto ok = check_callback(pending, code, pending);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, code);

    std::string upper_code = code;
    // Putting 'A' in the first position keeps the length but breaks the lowercase rule, since a
    // token never contains 'A'.
    upper_code[0] = 'A';
    // Each pair is a code and a state; codes of the wrong length or case, and states that are
    // shorter, longer or empty, are all refused.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {code.substr(1), pending},
        {code + "0", pending},
        {upper_code, pending},
        {std::string(64, 'F'), pending},
        {"", pending},
        {code, pending.substr(1)},
        {code, pending + "0"},
        {code, ""},
    };
    for (const auto& [c, s] : refused) {
        const auto result = check_callback(pending, c, s);
        ASSERT_FALSE(result.ok()) << c << " / " << s;
        EXPECT_EQ(result.error(), CoreError::bad_link());
    }
}

TEST(CheckCallback, AStateDifferingInAnyOnePositionIsRefused) {
    const std::string pending = random_token();
    const std::string code(64, '7');
    for (std::size_t at = 0; at < pending.size(); ++at) {
        std::string state = pending;
        // Writing '1' over a '0' and '0' over anything else makes each state differ from pending
        // in exactly one position.
        state[at] = state[at] == '0' ? '1' : '0';
        const auto result = check_callback(pending, code, state);
        ASSERT_FALSE(result.ok()) << "position " << at;
        EXPECT_EQ(result.error(), CoreError::bad_link());
    }
}

TEST(CheckCallback, PendingStateOfAnotherLengthNeverMatches) {
    // The pending state is not validated; a state of another length must
    // still fail rather than compare a prefix.
    const std::string code(64, '7');
    const std::string state(64, 'a');
    // The state is a valid 64-digit token here, so only the length of pending can cause these
    // refusals.
    for (const std::string& pending : {std::string(63, 'a'), std::string(65, 'a'), std::string()}) {
        EXPECT_FALSE(check_callback(pending, code, state).ok()) << pending.size();
    }
}

}  // namespace
}  // namespace mervak
