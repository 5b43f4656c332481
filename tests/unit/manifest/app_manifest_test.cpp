/*
 * Checks the application manifest: semantic version parsing, the fixed identity and configuration
 * the manifest builder returns, the generated permission table and the default window icon. The
 * icon test reads the 32x32 PNG straight out of icons/icon.ico by walking the ICO directory. It
 * decodes that PNG with gdk-pixbuf and compares its RGBA pixels with what default_window_icon
 * returns.
 */
#include "manifest/app_manifest.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "core/base/version.h"
#include "tests/support/temp_dir.h"
#include "webview/page_api.h"

namespace mervak {
namespace {

TEST(SemanticVersion, ReadsMajorMinorPatchAndOptionalParts) {
    // Rejected forms include a leading zero in a number or in a numeric pre-release part, empty
    // pre-release or build text, an empty dot-separated part, trailing characters, a fourth
    // number, and 2^64, one past the largest 64-bit unsigned value.
    const std::pair<const char*, std::optional<SemanticVersion>> cases[] = {
        {"1.0.0", SemanticVersion{1, 0, 0, "", ""}},
        {"0.12.345", SemanticVersion{0, 12, 345, "", ""}},
        {"1.0.0-rc.1+build.5", SemanticVersion{1, 0, 0, "rc.1", "build.5"}},
        {"1.0.0+001", SemanticVersion{1, 0, 0, "", "001"}},
        {"1.0", std::nullopt},
        {"01.0.0", std::nullopt},
        {"1.0.0-", std::nullopt},
        {"1.0.0+", std::nullopt},
        {"1.0.0-01", std::nullopt},
        {"1.0.0-a..b", std::nullopt},
        {"1.0.0x", std::nullopt},
        {"1.0.0 ", std::nullopt},
        {"1.0.0.0", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_semantic_version(text), expected) << text;
    }
}

TEST(ApplicationManifest, CarriesTheLaunchersIdentityAndConfiguration) {
    // The builder is given an empty asset table and returns a result that is either ok or carries
    // an error message.
    auto built = build_app_manifest_on_own_thread(webview::EmbeddedAssetTable());
    ASSERT_TRUE(built.ok()) << built.error().message;
    const auto& m = built.value();
    EXPECT_EQ(m.config.product_name, "MERVAK");
    EXPECT_EQ(m.config.version, "1.0.0");
    EXPECT_EQ(m.config.identifier, kAppIdentifier);
    EXPECT_EQ(m.config.frontend_dist, "../ui");
    EXPECT_EQ(m.config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"}));
    EXPECT_FALSE(m.config.content_security_policy);
    EXPECT_FALSE(m.config.freeze_prototype);
    EXPECT_EQ(m.config.services.size(), 1u);
    EXPECT_EQ(m.config.services.at("link"), nlohmann::json::parse(R"({"desktop":{"schemes":["mervak"]}})"));
    EXPECT_EQ(m.package.name, "MERVAK");
    EXPECT_EQ(m.package.version, (SemanticVersion{1, 0, 0, "", ""}));
    EXPECT_EQ(m.package.authors, "");
    EXPECT_EQ(m.package.description, "MERVAK masaüstü uygulaması");
    EXPECT_EQ(m.package.package_name, "mervak-launcher");
    EXPECT_FALSE(m.app_icon);
    EXPECT_EQ(m.page_api_scripts, (std::vector<std::string>{std::string(webview::core_page_api_script()),
                                                            std::string(webview::link_page_api_script()),
                                                            std::string(webview::dialog_page_api_script()),
                                                            std::string(webview::opener_page_api_script())}));

    // A valid D-Bus well-known name: it names the single-instance objects.
    EXPECT_TRUE(g_dbus_is_name(kAppIdentifier) && !g_dbus_is_unique_name(kAppIdentifier));

    // shell_config() must carry over the product name, the permission table from authority and the
    // page API scripts unchanged.
    const auto shell = m.shell_config();
    EXPECT_EQ(shell.product_name, "MERVAK");
    EXPECT_EQ(shell.permissions, m.authority.table);
    EXPECT_EQ(shell.page_api_scripts, m.page_api_scripts);
}

TEST(ApplicationManifest, HoldsOneAllowAndOneDenyPermissionPerCommand) {
    const auto m = app_permission_manifest();
    // 32 permissions make one allow and one deny for each of 16 commands; iteration puts every
    // allow- name before every deny- name, which gives indices 15 and 16 below.
    ASSERT_EQ(m.permissions.size(), 32u);
    EXPECT_FALSE(m.default_set);
    EXPECT_TRUE(m.sets.empty());
    std::vector<std::string> names;
    for (const auto& [name, p] : m.permissions) {
        EXPECT_EQ(name, p.identifier);
        EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << name;
        // rfind from position 0 only tests for a prefix, so names starting with "allow-" are
        // checked against the allow list and all others against the deny list.
        const bool allow = name.rfind("allow-", 0) == 0;
        const auto& command = allow ? p.allow.at(0) : p.deny.at(0);
        EXPECT_EQ(name, permission_name(allow ? "allow" : "deny", command));
        EXPECT_FALSE(p.scope_allow || p.scope_deny || p.platforms || p.version || p.description);
        names.push_back(name);
    }
    EXPECT_EQ(names.front(), "allow-begin-login");
    EXPECT_EQ(names[15], "allow-web-session-url");
    EXPECT_EQ(names[16], "deny-begin-login");
    EXPECT_EQ(names.back(), "deny-web-session-url");
    // Underscores in a command name become hyphens in the permission name.
    EXPECT_EQ(permission_name("allow", "set_download_dir"), "allow-set-download-dir");
}

TEST(ApplicationManifest, DefaultWindowIconIsTheIcosSmallPicture) {
    const std::string ico = test::read_file(std::filesystem::path(MERVAK_SOURCE_DIR) / "icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // Reads a little-endian 16-bit value; u32 joins two of them the same way.
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(ico[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(ico[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::string png;
    // The ICO image count sits at byte 4 and each 16-byte directory entry starts at byte 6. An
    // entry whose width and height bytes are 32 holds the image size at offset 8 and its file
    // offset at offset 12, so png is that slice of the file.
    for (unsigned i = 0; i < u16(4); ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (ico[entry] == 32 && ico[entry + 1] == 32) {
            png = ico.substr(u32(entry + 12), u32(entry + 8));
        }
    }
    ASSERT_FALSE(png.empty()) << "no 32x32 entry";
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // Four channels means the decoded picture has alpha, so each row copies 32 × 4 bytes; rows are
    // stepped by rowstride because it may be wider than that.
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 32; ++y) {
        const guchar* row = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
        pixels.insert(pixels.end(), row, row + 32 * 4);
    }
    g_object_unref(loader);

    const auto icon = default_window_icon();
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.rgba, pixels);
    // Transparent corners around an opaque square.
    EXPECT_EQ(icon.rgba[3], 0);
    // Byte 3 is the alpha of the top-left pixel; (16 × 32 + 16) × 4 + 3 is the alpha of the pixel
    // at row 16, column 16.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace mervak
