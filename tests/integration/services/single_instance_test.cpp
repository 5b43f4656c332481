/*
 * Runs the probe's instance verb as several children on a private session bus. Later starts pass
 * their whole argv and their working folder to the first one, then exit 0 without printing. When
 * the session bus cannot be reached, every start runs on its own. A first instance frozen with
 * SIGSTOP does not keep a later start waiting past its reach timeout.
 */
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child.h"

namespace mervak::test {
namespace {

constexpr const char* kAppId = "test.mervak.SingleInstance";
// The private bus has no accessibility bus to offer.
const EnvChanges kQuiet = {{"NO_AT_BRIDGE", "1"}};

// Links follow the app id, and the receiving side gets the whole argv, which is compared in full.
std::vector<std::string> instance_command(std::vector<std::string> links = {}) {
    std::vector<std::string> argv = {kProbe, "instance", kAppId};
    argv.insert(argv.end(), links.begin(), links.end());
    return argv;
}

TEST(SingleInstance, LaterStartsHandTheirCommandLineAndFolderToTheRunningOne) {
    PrivateBus bus;
    TempDir folder;
    Child first(instance_command(), kQuiet);
    ASSERT_EQ(first.read_line(), "started");

    const std::vector<std::vector<std::string>> launches = {
        instance_command({"mervak://indir/5", "MERVAK://kitaplik"}),
        instance_command({"mervak://oyun/ikinci"}),
        instance_command(),
    };
    for (const auto& argv : launches) {
        Child later(argv, kQuiet, folder.path());
        EXPECT_EQ(later.wait(), 0);
        // The child has already exited, so any line it printed, even "started", would be read
        // here.
        EXPECT_EQ(later.read_line(), std::nullopt) << "a later start went on with its own start";

        const auto line = first.read_line();
        ASSERT_TRUE(line.has_value());
        const auto received = nlohmann::json::parse(*line);
        EXPECT_EQ(received["arguments"], nlohmann::json(argv));
        // The folder is compared in canonical form, so a temporary path behind a symlink still
        // matches.
        EXPECT_EQ(received["folder"], std::filesystem::canonical(folder.path()).string());
    }
}

TEST(SingleInstance, EveryStartIsTheFirstWithoutASessionBus) {
    TempDir nowhere;
    const EnvChanges no_bus = {
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (nowhere.path() / "bus").string()}};
    Child first(instance_command(), no_bus);
    ASSERT_EQ(first.read_line(), "started");
    Child second(instance_command({"mervak://kitaplik"}), no_bus);
    EXPECT_EQ(second.read_line(), "started");
}

TEST(SingleInstance, AStartGoesOnAloneWhenTheRunningOneDoesNotAnswer) {
    PrivateBus bus;
    Child first(instance_command(), kQuiet);
    ASSERT_EQ(first.read_line(), "started");
    ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);

    // A 300 ms reach timeout keeps the wait short; SIGCONT afterwards lets the frozen first child
    // go on.
    Child second(instance_command({"mervak://kitaplik"}),
                 {{"MERVAK_PROBE_REACH_MS", "300"}, {"NO_AT_BRIDGE", "1"}});
    EXPECT_EQ(second.read_line(), "started");
    kill(first.pid(), SIGCONT);
}

}  // namespace
}  // namespace mervak::test
