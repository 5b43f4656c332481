/*
 * Tests the probe's open-url verb as a child process, with a recording handler installed for every
 * scheme tried. With no allow pattern, each address is refused and the child exits 1. The final
 * part shows that an address matching a given pattern does reach the handler, and that the record
 * file holds that single launch.
 */
#include <gtest/gtest.h>

#include "child.h"

namespace mervak::test {
namespace {

TEST(Opener, EveryAddressIsRefusedWithAnEmptyScope) {
    PrivateBus bus;
    TempDir home;
    const auto record = home.path() / "record";
    install_recorder(home.path() / "data", home.path() / "config",
                     {"x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                      "x-scheme-handler/tel"});
    const EnvChanges env = {{"XDG_DATA_HOME", (home.path() / "data").string()},
                            {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                            {"MERVAK_PROBE_RECORD", record.string()}};

    // Every scheme here has an installed handler, so a refusal can only come from the empty scope.
    for (const std::string url : {"https://mervak.example/oyun/x", "http://127.0.0.1:8099/",
                                  "mailto:destek@mervak.example", "tel:+902120000000"}) {
        SCOPED_TRACE(url);
        Child opener({kProbe, "open-url", url}, env);
        EXPECT_EQ(opener.read_line(), "Not allowed to open URL " + url);
        EXPECT_EQ(opener.wait(), 1);
    }

    // The handlers do work: an address inside a scope reaches its program,
    // and it is the only one that ever did.
    const std::string allowed = "https://izinli.example/sayfa";
    Child opener({kProbe, "open-url", allowed, "https://izinli.example/*"}, env);
    EXPECT_EQ(opener.read_line(), "ok");
    // One recorded launch proves none of the four refused addresses was ever handed to a program.
    const auto launches = recorded(record, 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (std::vector<std::string>{kProbe, allowed}));
}

}  // namespace
}  // namespace mervak::test
