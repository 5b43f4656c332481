/*
 * Tests the strict JSON reader read_record and the page JSON writers against fixed bodies. fault
 * and value each wrap one read: fault returns the error text, empty on success, and value expects
 * success. The StrictReader tests fix the grammar (exactly one value, white space only around it,
 * 100 nested arrays read but 200 do not, integers as whole unsigned numbers up to 2^64−1) and that
 * errors name the record and field. The Records tests fix each record's defaults, optional fields
 * and ignored keys, and the PageJson tests fix the written key order.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/api/records.h"

namespace mervak {
namespace {

// The reader's description when the body does not read as T, or "" when it
// reads.
template <typename T>
std::string fault(std::string_view body) {
    auto parsed = read_record<T>(body);
    // A failed read must always carry a description; an empty one would look like success to every
    // caller of fault.
    EXPECT_TRUE(parsed.ok() || !parsed.error().empty()) << body;
    return parsed ? std::string() : parsed.error();
}

template <typename T>
T value(std::string_view body) {
    auto parsed = read_record<T>(body);
    EXPECT_TRUE(parsed) << body << ": " << (parsed ? "" : parsed.error());
    // Falling back to a default T keeps the test going after a failed read, so later checks still
    // report their own differences.
    return parsed ? *parsed : T{};
}

std::string nested(int depth) {
    // nested(3) gives "[[[]]]", three arrays deep.
    return std::string(depth, '[') + std::string(depth, ']');
}

struct Case {
    std::string body;
    bool reads;
};

TEST(StrictReader, AcceptsExactlyOneValueWithWhiteSpaceAround) {
    // Ping reads from {} and ignores the unknown key "extra", so each case here turns only on the
    // JSON syntax around and inside that value.
    const std::vector<Case> cases = {
        {"{}", true},
        {" \t\r\n{}\n\r\t ", true},
        {"", false},
        {"   ", false},
        {"{} x", false},
        {"{}{}", false},
        {"{},", false},
        {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not white space
        {"{}\f", false},            // neither is a form feed
        {"{\"extra\":tru}", false},
        {"{\"extra\":\"\xC3\"}", false},  // invalid UTF-8 in a string
        {"{\"extra\":\"\\ud800\"}", false},
        {"{\"extra\":" + nested(100) + "}", true},
        {"{\"extra\":" + nested(200) + "}", false},
        {"{\"extra\":{\"deep\":[1,-2,3.5,{\"a\":null}]}}", true},
        {"{\"extra\":1,\"extra\":2}", true},  // an unknown key twice is still ignored
        {"{\"extra\":01}", false},
        {"{\"extra\":1e400}", false},  // too large for any number type
        {"{\"extra\":-1e-400}", true},
        {"{\"extra\":\"\\ud83d\\ude00 \\u00e7\"}", true},
        {"{\"extra\":\"\\ude00\"}", false},
        {"{\"extra\":\"a\tb\"}", false},  // a raw control character
        {"{\"extra\":\"\\x\"}", false},
        {"{\"extra\":[1,]}", false},
        {"{\"extra\":1,}", false},
        {"{extra:1}", false},
    };
    for (const auto& c : cases) {
        // An empty fault means the body read.
        EXPECT_EQ(fault<Ping>(c.body).empty(), c.reads) << c.body;
    }
}

TEST(StrictReader, IntegersAreWholeUnsignedNumbersOnly) {
    struct Row {
        std::string number;
        std::optional<std::uint64_t> expected;
    };
    // 18446744073709551615 is 2^64−1, the largest value of std::uint64_t, so one more must fail;
    // "-0" fails although it is zero, since a minus sign is refused outright.
    const std::vector<Row> rows = {
        {"0", 0},
        {"42", 42},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"1.0", std::nullopt},
        {"1.5", std::nullopt},
        {"1e2", std::nullopt},
        {"1E2", std::nullopt},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& row : rows) {
        const std::string body = R"({"ticket":"t","url":"u","expires_in":)" + row.number + "}";
        const auto parsed = read_record<WebTicket>(body);
        if (row.expected) {
            ASSERT_TRUE(parsed) << body << ": " << parsed.error();
            EXPECT_EQ(parsed->expires_in, *row.expected);
        } else {
            EXPECT_FALSE(parsed) << body;
            // Every refused number must be reported under the field's name.
            EXPECT_NE(parsed.error().find("expires_in"), std::string::npos) << parsed.error();
        }
    }
}

TEST(StrictReader, DescriptionsNameTheRecordAndTheField) {
    struct Row {
        std::string description;
        // A plain function pointer, so each row picks its record type through a fault<T>
        // instantiation.
        std::string (*read)(std::string_view);
        std::string body;
        std::vector<std::string> mentions;
    };
    const std::vector<Row> rows = {
        {"missing required field",
         fault<User>,
         R"({"id":1,"username":"a","display_name":"A","role":"r"})",
         {"struct User", "missing field `email`"}},
        {"named key twice",
         fault<Ping>,
         R"({"site":"a","site":"a"})",
         {"struct Ping", "duplicate field `site`"}},
        {"text as number",
         fault<User>,
         R"({"id":"1","username":"a","display_name":"A","email":"e","role":"r"})",
         {"struct User", "`id`"}},
        {"not an object", fault<Download>, "[]", {"struct Download"}},
        {"null default", fault<Ping>, R"({"min_version":null})", {"struct Ping", "`min_version`"}},
        {"boolean as number", fault<Ping>, R"({"register_open":1})", {"struct Ping", "`register_open`"}},
        {"nested record",
         fault<LoginResult>,
         R"({"token":"t","user":{"id":1}})",
         {"struct LoginResult", "`user`", "struct User", "missing field `username`"}},
        {"envelope without key",
         fault<Wrap<User>>,
         R"({"download":{}})",
         {"struct Wrap", "missing field `user`"}},
        {"envelope of download",
         fault<Wrap<Download>>,
         R"({"download":{"id":1,"kind":"torrent"}})",
         {"struct Wrap", "struct Download", "missing field `label`"}},
        {"ticket without url", fault<WebTicket>, R"({"ticket":"t"})", {"struct WebTicket", "`url`"}},
        {"error body field type",
         fault<ApiError>,
         R"({"retry_after":-1})",
         {"struct ApiError", "`retry_after`"}},
        {"duplicate inside nested record",
         fault<Wrap<User>>,
         R"({"user":{"id":1,"id":1,"username":"a","display_name":"A","email":"e","role":"r"}})",
         {"struct User", "duplicate field `id`"}},
    };
    for (const auto& row : rows) {
        const std::string error = row.read(row.body);
        // Each mention only has to appear somewhere in the error; their order is not checked.
        for (const auto& m : row.mentions) {
            EXPECT_NE(error.find(m), std::string::npos) << row.description << ": " << error;
        }
    }
}

TEST(Records, UserReadsWithOptionalAvatar) {
    const std::string base =
        R"("id":7,"username":"ayse","display_name":"Ayşe","email":"a@x.example","role":"member")";
    const User without = value<User>("{" + base + "}");
    // A missing avatar reads as nullopt, and an explicit null gives the same record on the next
    // line.
    EXPECT_EQ(without, (User{7, "ayse", "Ayşe", "a@x.example", "member", std::nullopt}));
    EXPECT_EQ(value<User>("{" + base + R"(,"avatar":null})"), without);
    // The unknown key "bio" is ignored.
    EXPECT_EQ(value<User>("{" + base + R"(,"avatar":"https://x.example/a.png","bio":"ignored"})").avatar,
              "https://x.example/a.png");
}

TEST(Records, DownloadDefaultsAndOptionalFields) {
    const Download bare = value<Download>(R"({"label":"Oyun","kind":"torrent","id":3})");
    // Absent fields take the defaults: platform empty, size_mb 0, the rest nullopt.
    EXPECT_EQ(bare, (Download{3, "torrent", "Oyun", "", 0, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt}));

    const Download full = value<Download>(
        R"({"id":4,"kind":"torrent","label":"L","platform":"linux","size_mb":1200,"version":"2.1",)"
        R"("url":"https://x.example/d","game":"Oyun","game_slug":"oyun","extra":[1]})");
    EXPECT_EQ(full,
              (Download{4, "torrent", "L", "linux", 1200, "2.1", "https://x.example/d", "Oyun", "oyun"}));
    // These defaulted fields refuse null: the default applies only when the key is absent.
    EXPECT_FALSE(fault<Download>(R"({"id":4,"kind":"torrent","label":"L","platform":null})").empty());
    EXPECT_FALSE(fault<Download>(R"({"id":4,"kind":"torrent","label":"L","size_mb":null})").empty());
}

TEST(Records, PingDefaults) {
    EXPECT_EQ(value<Ping>("{}"), Ping{});
    // "code" is not a Ping field and is ignored.
    EXPECT_EQ(
        value<Ping>(R"({"min_version":"1.0.0","register_open":true,"site":"MERVAK","code":"token_invalid"})"),
        (Ping{"1.0.0", true, "MERVAK"}));
    for (const char* body : {R"({"min_version":null})", R"({"register_open":null})", R"({"site":null})"}) {
        EXPECT_FALSE(fault<Ping>(body).empty()) << body;
    }
}

TEST(Records, TextEscapesAreDecoded) {
    EXPECT_EQ(value<Ping>(R"({"site":"\u00e7\ud83d\ude00\"\\\/\b\f\n\r\t"})").site, "ç😀\"\\/\b\f\n\r\t");
    EXPECT_EQ(value<Ping>("{\"site\":\"Çarşı 😀\"}").site, "Çarşı 😀");
}

TEST(Records, WebTicketAndLoginResult) {
    EXPECT_EQ(value<WebTicket>(R"({"ticket":"t","url":"https://x.example/w"})"),
              (WebTicket{"t", "https://x.example/w", 0}));
    EXPECT_FALSE(fault<WebTicket>(R"({"ticket":"t","url":"u","expires_in":null})").empty());

    const std::string user = R"({"id":1,"username":"a","display_name":"A","email":"e","role":"r"})";
    const LoginResult expected{"tok", User{1, "a", "A", "e", "r", std::nullopt}, std::nullopt};
    EXPECT_EQ(value<LoginResult>(R"({"token":"tok","user":)" + user + "}"), expected);
    // expires_at is optional, so null reads like absence, unlike the defaulted fields of Download
    // and Ping.
    EXPECT_EQ(value<LoginResult>(R"({"token":"tok","expires_at":null,"user":)" + user + "}"), expected);
    EXPECT_EQ(
        value<LoginResult>(R"({"token":"tok","expires_at":"2030-01-01","user":)" + user + "}").expires_at,
        "2030-01-01");
    // user is required, so a body without it is refused.
    EXPECT_FALSE(fault<LoginResult>(R"({"token":"tok"})").empty());
}

TEST(Records, EnvelopesIgnoreFurtherKeys) {
    const std::string user = R"({"id":1,"username":"a","display_name":"A","email":"e","role":"r"})";
    // Wrap<T> reads only the key that holds T ("user" or "download" here) and ignores the rest,
    // such as "ok" and "meta".
    EXPECT_EQ(value<Wrap<User>>(R"({"ok":true,"user":)" + user + "}").user.id, 1U);
    EXPECT_EQ(value<Wrap<Download>>(R"({"download":{"id":9,"kind":"k","label":"l"},"meta":{}})").download.id,
              9U);
}

TEST(Records, ApiErrorFieldsAreAllOptional) {
    EXPECT_EQ(value<ApiError>("{}"), ApiError{});
    // Every ApiError field accepts null as well as absence.
    EXPECT_EQ(value<ApiError>(R"({"error":null,"code":null,"retry_after":null,"download_url":null})"),
              ApiError{});
    EXPECT_EQ(
        value<ApiError>(
            R"({"error":"Yavaş","code":"rate_limited","retry_after":12,"download_url":"https://x.example/i"})"),
        (ApiError{"Yavaş", "rate_limited", 12, "https://x.example/i"}));
    // A top-level null is not an object and is refused.
    EXPECT_FALSE(fault<ApiError>("null").empty());
    EXPECT_FALSE(fault<ApiError>(R"({"error":5})").empty());
}

TEST(Records, AnyJsonTakesEveryValueButNothingElse) {
    // AnyJson takes any single JSON value, scalars and null included, but still refuses an empty
    // body, trailing text and a cut-off literal.
    for (const char* body : {"null", "{}", " [1,2] ", "\"x\"", "-1.5e3"}) {
        EXPECT_TRUE(fault<AnyJson>(body).empty()) << body;
    }
    for (const char* body : {"", "{} x", "nul"}) {
        EXPECT_FALSE(fault<AnyJson>(body).empty()) << body;
    }
}

TEST(PageJson, UserIsWrittenInDeclaredOrderWithAvatarAlwaysPresent) {
    // The largest 64-bit id must be written digit for digit, not rounded as a double would be.
    User user{18446744073709551615ULL, "ayse", "Ayşe \"A\"", "a@x.example", "admin", std::nullopt};
    EXPECT_EQ(to_page_json(user).dump(),
              R"({"id":18446744073709551615,"username":"ayse","display_name":"Ayşe \"A\"",)"
              R"("email":"a@x.example","role":"admin","avatar":null})");
    user.avatar = "https://x.example/a.png";
    EXPECT_EQ(to_page_json(user).dump(),
              R"({"id":18446744073709551615,"username":"ayse","display_name":"Ayşe \"A\"",)"
              R"("email":"a@x.example","role":"admin","avatar":"https://x.example/a.png"})");
}

TEST(PageJson, LoginCodeBodyHasSortedKeys) {
    // Keys come out sorted (code, state, verifier), and the quote in the verifier is escaped.
    EXPECT_EQ(login_code_body("c1", "s/2", "v\"3").dump(),
              R"({"code":"c1","state":"s/2","verifier":"v\"3"})");
}

}  // namespace
}  // namespace mervak
