/*
 * Checks an embedded asset table against the files of a test data folder. It covers the exact key
 * listing and the bytes of each file, lookups that miss, serving request paths with fallbacks to
 * an index page, a table with no files, and the URLs built on the asset origin. The two tables are
 * obtained through the functions declared below, and each test reads them directly.
 */
#include "webview/assets.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace mervak::test {
const webview::EmbeddedAssetTable& test_assets();
const webview::EmbeddedAssetTable& no_assets();

namespace {

const std::filesystem::path kFolder = std::filesystem::path(MERVAK_TEST_DATA_DIR) / "webview-assets";

TEST(EmbeddedAssets, HoldEveryFileOfTheFolderExactly) {
    // Keys carry a leading slash and are expected in this byte-wise sorted order; the file path
    // inside the folder is the key without its first character, which the loop strips.
    const std::vector<std::string> keys = {"/about.html", "/docs/index.html", "/index.html", "/style.css"};
    EXPECT_EQ(test_assets().keys(), keys);
    for (const auto& key : keys) {
        EXPECT_EQ(test_assets().get(key), read_file(kFolder / key.substr(1))) << key;
    }
    EXPECT_EQ(test_assets().get("/missing.html"), std::nullopt);
    // A name without its leading slash is not a key: get does no normalising, whereas serve
    // accepts "" and "docs".
    EXPECT_EQ(test_assets().get("index.html"), std::nullopt);
}

TEST(EmbeddedAssets, ServeWithFallbacks) {
    // Each pair is a request path and the key it must resolve to: "/about" gives "/about.html",
    // "/docs", "/docs/" and "docs" give "/docs/index.html", and unknown paths such as "/kitaplik"
    // or "/a/b/c.png" fall back to "/index.html".
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "/index.html"}, {"/", "/index.html"},           {"", "/index.html"},
        {"/about", "/about.html"},      {"/about.html", "/about.html"}, {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"}, {"docs", "/docs/index.html"},   {"/kitaplik", "/index.html"},
        {"/a/b/c.png", "/index.html"},  {"/style.css", "/style.css"},
    };
    for (const auto& [path, key] : cases) {
        auto served = test_assets().serve(path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(served->key, key) << path;
        EXPECT_EQ(served->bytes, read_file(kFolder / std::string(key).substr(1))) << path;
        // Only .css and .html keys occur among the cases, so the MIME type is checked as one of
        // those two.
        EXPECT_EQ(served->mime_type, std::string(key).ends_with(".css") ? "text/css" : "text/html") << path;
    }
}

TEST(EmbeddedAssets, EmptyFolderServesNothing) {
    EXPECT_EQ(no_assets().size(), 0u);
    // With no index page there is nothing to fall back on, so even "/" yields nullopt.
    EXPECT_EQ(no_assets().serve("/index.html"), std::nullopt);
    EXPECT_EQ(no_assets().serve("/"), std::nullopt);
}

TEST(EmbeddedAssets, AddressesLieOnTheAssetOrigin) {
    EXPECT_EQ(webview::asset_url("index.html"), "mervak-asset://localhost/index.html");
    EXPECT_EQ(webview::asset_url("/docs/"), "mervak-asset://localhost/docs/");
}

}  // namespace
}  // namespace mervak::test
