#include "core/log/filter.h"

#include <gtest/gtest.h>

namespace mervak::log {
namespace {

using L = Level;

struct Case {
    const char* filter;
    const char* target;
    Level level;
    bool written;
};

TEST(LogFilter, MostSpecificDirectiveDecides) {
    const Case cases[] = {
        // The default list: info and up of the launcher's two modules and their sub-modules.
        {"mervak_launcher=info,mervak_core=info", "mervak_launcher", L::Info, true},
        {"mervak_launcher=info,mervak_core=info", "mervak_launcher", L::Debug, false},
        {"mervak_launcher=info,mervak_core=info", "mervak_launcher::commands", L::Warn, true},
        {"mervak_launcher=info,mervak_core=info", "mervak_core::api", L::Error, true},
        {"mervak_launcher=info,mervak_core=info", "GLib-GIO", L::Error, false},
        // A target applies to every target that begins with its text.
        {"mervak_core=debug", "mervak_core_extra", L::Debug, true},
        {"mervak_core=debug", "mervak_launcher", L::Error, false},
        {"mervak_core::api=debug", "mervak_core", L::Error, false},
        // Levels in any case; "off" closes a target.
        {"mervak_core=DeBuG", "mervak_core", L::Debug, true},
        {"mervak_core=OFF", "mervak_core", L::Error, false},
        {"mervak_core=trace", "mervak_core", L::Trace, true},
        // A bare target enables every level.
        {"mervak_core", "mervak_core::api", L::Trace, true},
        // A bare level applies to every target but is the least specific.
        {"warn", "GLib", L::Warn, true},
        {"warn", "mervak_launcher", L::Info, false},
        {"warn,mervak_core=trace", "mervak_core", L::Trace, true},
        {"mervak_core=trace,warn", "mervak_core", L::Trace, true},
        {"trace,mervak_core=off", "mervak_core", L::Error, false},
        {"trace,mervak_core=off", "mervak_launcher", L::Trace, true},
        // The longest matching target wins, whatever the order.
        {"mervak=error,mervak_core::api=trace", "mervak_core::api", L::Debug, true},
        {"mervak_core::api=trace,mervak=error", "mervak_core::api", L::Debug, true},
        {"mervak_core::api=trace,mervak=error", "mervak_core", L::Warn, false},
        // Of two directives for one target the later one counts.
        {"mervak_core=error,mervak_core=debug", "mervak_core", L::Debug, true},
        {"mervak_core=debug,mervak_core=error", "mervak_core", L::Debug, false},
        // Empty pieces are skipped; spaces around a piece do not matter.
        {",,mervak_core=debug,", "mervak_core", L::Debug, true},
        {" mervak_core = debug ", "mervak_core", L::Debug, true},
        // Nothing applies: nothing is written.
        {"", "mervak_launcher", L::Error, false},
        {",", "mervak_launcher", L::Error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << c.filter << "\" " << c.target << " level " << static_cast<int>(c.level));
        const auto filter = Filter::parse(c.filter);
        ASSERT_TRUE(filter.has_value());
        EXPECT_EQ(filter->enabled(c.target, c.level), c.written);
    }
}

TEST(LogFilter, PiecesThatAreNotDirectives) {
    for (const char* text : {"mervak_launcher=loud", "mervak_core=debug,mervak_launcher=loud", "=info",
                             "mervak_core=", "a=info=debug", "mervak_core=info,=debug"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Filter::parse(text).has_value());
    }
}

TEST(LogFilter, VariableFallsBackToTheDefaultListWhole) {
    struct Row {
        const char* value;  // nullptr: unset
        bool launcher_info;
        bool launcher_debug;
        bool core_debug;
        bool other_warn;
    };
    const Row rows[] = {
        {nullptr, true, false, false, false},
        {"mervak_launcher=loud", true, false, false, false},
        {"mervak_core=debug,mervak_launcher=loud", true, false, false, false},
        {"mervak_core=\xff", true, false, false, false},  // not UTF-8
        // A valid value replaces the default list entirely.
        {"mervak_core=debug", false, false, true, false},
        {"warn", false, false, false, true},
        {"", false, false, false, false},
        {",", false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        const Filter filter = Filter::from_variable(row.value);
        EXPECT_EQ(filter.enabled("mervak_launcher", Level::Info), row.launcher_info);
        EXPECT_EQ(filter.enabled("mervak_launcher", Level::Debug), row.launcher_debug);
        EXPECT_EQ(filter.enabled("mervak_core", Level::Debug), row.core_debug);
        EXPECT_EQ(filter.enabled("GLib-GIO", Level::Warn), row.other_warn);
    }
}

}  // namespace
}  // namespace mervak::log
