/*
 * Tests the permission table built from the app manifest: which command keys it holds, which
 * windows and origins each key is granted to, and how origin patterns are parsed and matched. The
 * table is built once and shared by every test here. The checks go through `allows`, which takes a
 * key, a window, a webview label and a call origin, and through `OriginPattern::parse` and
 * `matches`.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/base/version.h"
#include "manifest/app_manifest.h"
#include "tests/support/permission_groups.h"

namespace mervak {
namespace {

// Built on first use and kept for the whole test program; `value()` presumes the manifest built
// without error.
const PermissionTable& table() {
    static const auto manifest = build_app_manifest(webview::EmbeddedAssetTable());
    return *manifest.value().authority.table;
}

// The host of the compiled-in default server, from which the expected remote origins are formed.
std::string default_host() {
    return Url::parse(kDefaultServerUrl)->hostname();
}

// Group A keys must be granted to the embedded page and the trusted remote origins; group B keys
// only to the embedded page.
TEST(PermissionTable, HoldsGroupAForSitePagesAndGroupBForEmbeddedPagesOnly) {
    std::set<std::string> expected(test::kGroupA.begin(), test::kGroupA.end());
    expected.insert(test::kGroupB.begin(), test::kGroupB.end());
    std::set<std::string> keys;
    // Only the key set is compared here; the grants of each key are checked in the loop below.
    for (const auto& [key, grants] : table().allowed) {
        keys.insert(key);
    }
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().has_app_permission_set);

    // The expected remote origins of a group A key, in the order the table must keep them.
    const std::vector<std::string> trusted = {"https://" + default_host() + "/*",
                                              "https://www." + default_host() + "/*",
                                              "http://localhost:8099/*", "http://127.0.0.1:8099/*"};
    for (const auto& [key, grants] : table().allowed) {
        // A key counts as a site key when it appears in group A.
        const bool site = std::count(test::kGroupA.begin(), test::kGroupA.end(), key) != 0;
        std::vector<std::string> remote;
        bool embedded_seen = false;
        for (const auto& grant : grants) {
            // Each grant names exactly the "main" window and no webview label or scope.
            ASSERT_EQ(grant.window_labels.size(), 1u);
            EXPECT_EQ(grant.window_labels[0].text(), "main");
            EXPECT_TRUE(grant.webview_labels.empty());
            EXPECT_FALSE(grant.scope_id);
            if (grant.embedded()) {
                // An embedded grant seen after a remote one fails the test, so embedded grants
                // must lead the list.
                EXPECT_TRUE(remote.empty()) << key << ": embedded grants come first";
                embedded_seen = true;
            } else {
                remote.push_back(grant.origin->text());
            }
        }
        EXPECT_TRUE(embedded_seen) << key;
        // Group B keys must end with no remote origin at all.
        EXPECT_EQ(remote, site ? trusted : std::vector<std::string>{}) << key;
    }
}

// Each case sets a key, a call origin, a window and the expected answer. Scheme, host and port
// must match exactly, while path, query and fragment are free. Key case and extra subdomains also
// count.
TEST(PermissionTable, ChecksOriginWindowAndKey) {
    struct Case {
        const char* key;
        // When not null, the remote origin is the URL paired with the case, not this field.
        const char* origin;  // nullptr: the embedded page
        const char* window;
        bool allowed;
    };
    const std::string host = default_host();
    const std::string site = "https://" + host;
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"start_download", "", "main", true}, "http://localhost:8099/"},
        {{"start_download", "", "main", true}, "http://localhost:8099/any/path?q=1#f"},
        {{"start_download", "", "main", true}, "HTTP://LOCALHOST:8099/upper"},
        {{"start_download", "", "main", true}, "http://127.0.0.1:8099/x"},
        {{"start_download", "", "main", false}, "http://localhost:8080/"},
        {{"start_download", "", "main", false}, "http://localhost/"},
        {{"start_download", "", "main", false}, "https://localhost:8099/"},
        {{"start_download", "", "main", false}, "http://127.0.0.2:8099/"},
        {{"start_download", "", "main", false}, "http://user@localhost:8100/"},
        {{"status", "", "main", true}, site + "/"},
        {{"status", "", "main", true}, site + ":443/kitaplik?x=1#y"},
        {{"status", "", "main", false}, site + ":8443/"},
        {{"status", "", "main", false}, "http://" + host + "/"},
        {{"status", "", "main", true}, "https://www." + host + "/oyun/x"},
        {{"status", "", "main", false}, "https://cdn." + host + "/"},
        {{"status", "", "main", false}, "https://" + host + ".evil.example/"},
        {{"status", "", "main", false}, "about:blank"},
        {{"status", "", "main", false}, "not a url"},
        {{"status", "", "other", false}, site + "/"},
        {{"status", nullptr, "main", true}, ""},
        {{"status", nullptr, "other", false}, ""},
        {{"settings", nullptr, "main", true}, ""},
        {{"settings", "", "main", false}, site + "/"},
        {{"link:get_current", nullptr, "main", true}, ""},
        {{"link:get_current", "", "main", false}, site + "/"},
        {{"opener:open_url", "", "main", true}, site + "/"},
        {{"dialog:open", "", "main", true}, site + "/"},
        {{"dialog:message", nullptr, "main", false}, ""},
        {{"dialog:save", "", "main", false}, site + "/"},
        {{"event:listen", "", "main", true}, "http://127.0.0.1:8099/"},
        {{"window:toggle_maximize", nullptr, "main", true}, ""},
        {{"window:toggle_maximize", "", "main", false}, site + "/"},
        {{"cancel_login", nullptr, "main", false}, ""},
        {{"me", nullptr, "main", false}, ""},
        {{"set_server", "", "main", false}, site + "/"},
        {{"web_session_url", nullptr, "main", false}, ""},
        {{"STATUS", nullptr, "main", false}, ""},
        {{"nothing", nullptr, "main", false}, ""},
    };
    for (const auto& [c, url] : cases) {
        // An embedded call always comes from the same asset URL, and a remote call from the paired
        // URL, even "not a url".
        const auto origin = c.origin == nullptr
                                ? webview::CallOrigin::embedded_page("mervak-asset://localhost/")
                                : webview::CallOrigin::remote(url);
        // The window text fills both the window and the webview label of the call.
        EXPECT_EQ(table().allows({c.key, c.window, c.window, origin}), c.allowed)
            << c.key << " from " << (c.origin == nullptr ? "the embedded page" : url) << " in " << c.window;
    }
}

// Only literal scheme, host, optional port and a path ending in `*` are accepted. Wildcard hosts
// or ports, groups, named path parts, literal queries, a missing scheme and user info are
// rejected.
TEST(OriginPattern, CompilesTheSubsetTheTableNeeds) {
    struct Case {
        const char* text;
        bool valid;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
    };
    // Accepted patterns are normalised. The host is lower-cased, the https default port 443 is
    // dropped, a missing path or a bare "/" becomes "*", and trailing `?*#*` is dropped. A
    // non-ASCII host is kept in the ASCII form shown.
    const Case cases[] = {
        {"https://Example.COM/*", true, "https", "example.com", "", "/*"},
        {"https://example.com:443/*", true, "https", "example.com", "", "/*"},
        {"http://localhost:8099/*", true, "http", "localhost", "8099", "/*"},
        {"http://127.0.0.1:8099", true, "http", "127.0.0.1", "8099", "*"},
        {"http://localhost:8099/", true, "http", "localhost", "8099", "*"},
        {"https://example.com/app/*?*#*", true, "https", "example.com", "", "/app/*"},
        {"https://bücher.example/*", true, "https", "xn--bcher-kva.example", "", "/*"},
        {"https://*.example.com/*", false, "", "", "", ""},
        {"http{s}?://example.com/*", false, "", "", "", ""},
        {"https://example.com:*/*", false, "", "", "", ""},
        {"https://example.com/:id", false, "", "", "", ""},
        {"https://example.com/*?q=1", false, "", "", "", ""},
        {"example.com/*", false, "", "", "", ""},
        {"https://user@example.com/*", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        auto p = OriginPattern::parse(c.text);
        ASSERT_EQ(p.has_value(), c.valid) << c.text;
        if (p) {
            EXPECT_EQ(p->scheme(), c.scheme) << c.text;
            EXPECT_EQ(p->host(), c.host) << c.text;
            EXPECT_EQ(p->port(), c.port) << c.text;
            EXPECT_EQ(p->path(), c.path) << c.text;
        }
    }
    const auto app = OriginPattern::parse("https://example.com/app/*");
    EXPECT_TRUE(app->matches("https://example.com/app/x/y"));
    EXPECT_FALSE(app->matches("https://example.com/other"));
}

}  // namespace
}  // namespace mervak
