// The addresses the launcher itself builds and reads: its own links, the
// server address, API paths joined to it, and the record's raw fields.
#include "core/url/url.h"

#include <gtest/gtest.h>

namespace mervak {
namespace {

// The expected result of each getter for one input. An empty port means none or the default one,
// and origin "null" is what a non-special scheme gives.
struct Fields {
    const char* input;
    const char* href;
    const char* host;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* origin;
};

TEST(Url, LauncherAddresses) {
    const Fields rows[] = {
        // Links: a non-special scheme with "//" has an opaque host, which
        // keeps its case; only the scheme is lower-cased.
        {"mervak://indir/42", "mervak://indir/42", "indir", "indir", "", "/42", "", "null"},
        {"MERVAK://Indir/5", "mervak://Indir/5", "Indir", "Indir", "", "/5", "", "null"},
        {"mervak://yetki/?kod=a1&durum=b2", "mervak://yetki/?kod=a1&durum=b2", "yetki", "yetki", "", "/",
         "?kod=a1&durum=b2", "null"},
        {"mervak://kitaplik", "mervak://kitaplik", "kitaplik", "kitaplik", "", "", "", "null"},
        {"mervak:kitaplik", "mervak:kitaplik", "", "", "", "kitaplik", "", "null"},
        // Server addresses: domains lower-cased, an empty path is "/",
        // default ports dropped, others kept.
        {"https://MERVAK.Example", "https://mervak.example/", "mervak.example", "mervak.example", "", "/", "",
         "https://mervak.example"},
        {"https://MERVAK.example//", "https://mervak.example//", "mervak.example", "mervak.example", "", "//",
         "", "https://mervak.example"},
        {"http://LOCALHOST:8099/", "http://localhost:8099/", "localhost:8099", "localhost", "8099", "/", "",
         "http://localhost:8099"},
        {"https://mervak.example:443/a", "https://mervak.example/a", "mervak.example", "mervak.example", "",
         "/a", "", "https://mervak.example"},
        {"http://mervak.example:80", "http://mervak.example/", "mervak.example", "mervak.example", "", "/",
         "", "http://mervak.example"},
        {"http://mervak.example:443/", "http://mervak.example:443/", "mervak.example:443", "mervak.example",
         "443", "/", "", "http://mervak.example:443"},
        {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]:8080", "[::1]", "8080", "/", "",
         "http://[::1]:8080"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", "[::1]", "", "/", "", "http://[::1]"},
        {"http://127.1:8099", "http://127.0.0.1:8099/", "127.0.0.1:8099", "127.0.0.1", "8099", "/", "",
         "http://127.0.0.1:8099"},
        {"https://bücher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
         "xn--bcher-kva.example", "", "/", "", "https://xn--bcher-kva.example"},
        // Text that is no ASCII is percent-encoded as UTF-8; broken UTF-8
        // becomes U+FFFD first.
        {"https://h.example/oyun adı?ş=ğ#ü", "https://h.example/oyun%20ad%C4%B1?%C5%9F=%C4%9F#%C3%BC",
         "h.example", "h.example", "", "/oyun%20ad%C4%B1", "?%C5%9F=%C4%9F", "https://h.example"},
        {"https://h.example/\xFF", "https://h.example/%EF%BF%BD", "h.example", "h.example", "", "/%EF%BF%BD",
         "", "https://h.example"},
    };
    // Each row is parsed without a base. A failed parse is recorded and the row skipped, so url is
    // never dereferenced empty and the later rows still run.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const auto url = Url::parse(row.input);
        if (!url) {
            ADD_FAILURE() << "failed to parse";
            continue;
        }
        EXPECT_EQ(url->href(), row.href);
        EXPECT_EQ(url->host(), row.host);
        EXPECT_EQ(url->hostname(), row.hostname);
        EXPECT_EQ(url->port(), row.port);
        EXPECT_EQ(url->pathname(), row.pathname);
        EXPECT_EQ(url->search(), row.search);
        EXPECT_EQ(url->origin(), row.origin);
    }
}

// The base has a query and a fragment. "api/v1/durum" replaces the last segment "sayfa".
// "../../../yukari" cannot climb above the root. "?y=2" keeps the path but drops the fragment, and
// "" drops only the fragment. Backslashes count as slashes for a special scheme. "https:yerel"
// shares the base's special scheme, so it resolves relative to it, while another scheme stands
// alone.
TEST(Url, RelativeReferencesAgainstAServerAddress) {
    const char* base = "https://mervak.example/site/sayfa?x=1#top";
    const std::pair<const char*, const char*> rows[] = {
        {"api/v1/durum", "https://mervak.example/site/api/v1/durum"},
        {"/api/v1/durum", "https://mervak.example/api/v1/durum"},
        {"../../../yukari", "https://mervak.example/yukari"},
        {"./a/./b/../c", "https://mervak.example/site/a/c"},
        {"?y=2", "https://mervak.example/site/sayfa?y=2"},
        {"#alt", "https://mervak.example/site/sayfa?x=1#alt"},
        {"", "https://mervak.example/site/sayfa?x=1"},
        {"//baska.example/p", "https://baska.example/p"},
        {"\\\\baska.example\\p", "https://baska.example/p"},
        {"http://baska.example", "http://baska.example/"},
        {"https:yerel", "https://mervak.example/site/yerel"},
        {"mervak://indir/7", "mervak://indir/7"},
    };
    for (const auto& [input, href] : rows) {
        SCOPED_TRACE(input);
        const auto url = Url::parse(input, base);
        // ASSERT stops the test at the first failure, because the next line dereferences url.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), href);
    }
}

// A nullptr base means a parse with no base. Among the rows, 65536 is past the largest 16-bit
// port, "8o" has a non-digit, 256 is too big for an IPv4 part, and "user@/" leaves the host empty
// after the credentials.
TEST(Url, Failures) {
    const std::pair<const char*, const char*> rows[] = {
        {"", nullptr},
        {"mervak.example", nullptr},  // no scheme and no base
        {"/api/v1/durum", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com/", nullptr},
        {"https://mervak.example:65536/", nullptr},
        {"https://mervak.example:8o/", nullptr},
        {"http://[::1/", nullptr},
        {"http://1.2.3.256/", nullptr},
        {"https://user@/", nullptr},
        {"mervak://a b/", nullptr},
        {"a", "mervak:kitaplik"},  // an opaque base takes only "#..."
        {"a", "not a url"},        // a base that fails makes the whole parse fail
    };
    for (const auto& [input, base] : rows) {
        SCOPED_TRACE(std::string(input) + " against " + (base ? base : "nothing"));
        // A non-null base is passed as the second argument.
        const auto url = base ? Url::parse(input, std::string_view(base)) : Url::parse(input);
        // The href message is built only when the expectation fails, that is when url holds a
        // value.
        EXPECT_FALSE(url.has_value()) << url->href();
    }
}

// The raw accessors return optionals and a segment list. A present but empty query or fragment
// ("?", "#") is a value there, while search() and hash() give "" for both cases. The trailing
// slash yields a final empty segment.
TEST(Url, RawFieldsTellEmptyFromAbsent) {
    const auto with_empty = Url::parse("https://u:p@mervak.example:8443/a/b/?#");
    ASSERT_TRUE(with_empty.has_value());
    EXPECT_EQ(with_empty->scheme(), "https");
    EXPECT_TRUE(with_empty->is_special());
    EXPECT_EQ(with_empty->username(), "u");
    EXPECT_EQ(with_empty->password(), "p");
    EXPECT_EQ(with_empty->port_number(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(with_empty->path_segments(), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(with_empty->query(), std::optional<std::string>(""));
    EXPECT_EQ(with_empty->fragment(), std::optional<std::string>(""));
    EXPECT_EQ(with_empty->search(), "");
    EXPECT_EQ(with_empty->hash(), "");
    EXPECT_EQ(with_empty->href(), "https://u:p@mervak.example:8443/a/b/?#");
    // With true, the serialisation leaves out the fragment and its "#".
    EXPECT_EQ(with_empty->href(true), "https://u:p@mervak.example:8443/a/b/?");

    // An opaque-path URL has no host, no query, no fragment and no port.
    const auto opaque = Url::parse("mervak:kitaplik");
    ASSERT_TRUE(opaque.has_value());
    EXPECT_FALSE(opaque->is_special());
    EXPECT_FALSE(opaque->has_host());
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_FALSE(opaque->query().has_value());
    EXPECT_FALSE(opaque->fragment().has_value());
    EXPECT_EQ(opaque->port_number(), std::nullopt);
}

// Equality compares serialisations: scheme and host case and the default port normalise away, but
// path case is kept.
TEST(Url, EqualityIsOfTheSerialisation) {
    EXPECT_EQ(*Url::parse("HTTPS://Mervak.Example:443"), *Url::parse("https://mervak.example/"));
    EXPECT_FALSE(*Url::parse("https://mervak.example/a") == *Url::parse("https://mervak.example/A"));
}

// Strict mode rejects the underscore (STD3), the empty label in "a..b", and a 64-character label,
// one over the 63 limit. An empty domain fails in both modes.
TEST(Url, DomainToAsciiStrictAddsStd3AndLengthRules) {
    const std::string long_label(64, 'a');
    const std::string failure = "(failure)";
    const struct {
        std::string domain;
        std::string lenient;
        std::string strict;
    } rows[] = {
        {"Mervak.Example", "mervak.example", "mervak.example"},
        {"a_b.example", "a_b.example", failure},
        {"a..b", "a..b", failure},
        {long_label + ".example", long_label + ".example", failure},
        {"-x-.example", "-x-.example", "-x-.example"},  // hyphen rules are never checked
        {"BÜCHER.example", "xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"", failure, failure},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.domain);
        // value_or maps a failure to the same "(failure)" text that the rows expect.
        EXPECT_EQ(domain_to_ascii(row.domain).value_or(failure), row.lenient);
        EXPECT_EQ(domain_to_ascii(row.domain, true).value_or(failure), row.strict);
    }
}

}  // namespace
}  // namespace mervak
