/*
 * Tests which launch argument LinkService reports as the current link, and how it reads its
 * schemes from the configuration's "desktop" member. It also checks that register_scheme and
 * unregister_scheme refuse names outside scheme syntax with an "invalid scheme: " message.
 */
#include "webview/services/link_service.h"

#include <gtest/gtest.h>

namespace mervak::webview {
namespace {

// Schemes are read from desktop.schemes, an array of names.
const nlohmann::json kConfig = {{"desktop", {{"schemes", {"mervak"}}}}};

TEST(LinkService, TheCurrentLinkIsALoneArgumentOfAConfiguredScheme) {
    struct Row {
        std::vector<std::string> arguments;
        std::optional<std::string> current;
    };
    // A link counts only as the sole argument after the program path. Its scheme matches
    // case-insensitively, and "mervak:" without "//" still counts; a bare scheme word, another
    // scheme, two links or an extra flag give no current link.
    const std::vector<Row> rows = {
        {{"/usr/bin/mervak-launcher", "mervak://indir/5"}, "mervak://indir/5"},
        {{"/usr/bin/mervak-launcher", "MERVAK://Kitaplik"}, "MERVAK://Kitaplik"},
        {{"/usr/bin/mervak-launcher", "mervak:yetki?kod=a&durum=b"}, "mervak:yetki?kod=a&durum=b"},
        {{"/usr/bin/mervak-launcher", "https://mervak.example/oyun/x"}, std::nullopt},
        {{"/usr/bin/mervak-launcher", "mervakx://indir/5"}, std::nullopt},
        {{"/usr/bin/mervak-launcher", "mervak"}, std::nullopt},
        {{"/usr/bin/mervak-launcher", "mervak://indir/5", "mervak://indir/6"}, std::nullopt},
        {{"/usr/bin/mervak-launcher", "--verbose", "mervak://indir/5"}, std::nullopt},
        {{"/usr/bin/mervak-launcher"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& row : rows) {
        // Each row builds its own service, so no row sees state from another row's init.
        LinkService links;
        links.init(kConfig, "test.mervak.Links", row.arguments);
        EXPECT_EQ(links.current(), row.current) << nlohmann::json(row.arguments).dump();
    }
}

TEST(LinkService, SchemesComeFromTheDesktopMemberOfItsConfiguration) {
    struct Row {
        nlohmann::json config;
        std::vector<std::string> schemes;
    };
    // A "desktop" member without schemes, schemes given as a string instead of an array, or a null
    // configuration all give an empty list.
    const std::vector<Row> rows = {
        {kConfig, {"mervak"}},
        {{{"desktop", {{"schemes", {"mervak", "mervak-test"}}}}}, {"mervak", "mervak-test"}},
        {{{"mobile", {{"schemes", {"mervak"}}}}}, {}},
        {{{"desktop", {{"schemes", "mervak"}}}}, {}},
        {nullptr, {}},
    };
    for (const auto& row : rows) {
        LinkService links;
        links.init(row.config, "test.mervak.Links", {"/usr/bin/mervak-launcher", "mervak://indir/5"});
        EXPECT_EQ(links.schemes(), row.schemes) << row.config.dump();
        // Without a configured scheme no argument is a link.
        EXPECT_EQ(links.current().has_value(), !row.schemes.empty()) << row.config.dump();
    }
}

TEST(LinkService, ASchemeOutsideItsSyntaxIsRefused) {
    LinkService links;
    links.init(kConfig, "test.mervak.Links", {});
    // The names are empty, contain dots, a slash, a space or a newline, or start with a digit;
    // both calls return the message, and none becomes registered.
    for (const std::string scheme : {"", "../../evil", "mer vak", "1mervak", "mervak\nExec=x", "mervak/x"}) {
        EXPECT_EQ(links.register_scheme(scheme), "invalid scheme: " + scheme);
        EXPECT_EQ(links.unregister_scheme(scheme), "invalid scheme: " + scheme);
        EXPECT_FALSE(links.is_registered(scheme));
    }
}

}  // namespace
}  // namespace mervak::webview
