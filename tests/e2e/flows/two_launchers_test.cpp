// Two launchers on one profile, as two desktop sessions of one user start
// them: the first runs the engine on the profile; the second starts none, its
// download commands say that another window holds the downloads, and the
// first one's games stay as they are.
#include <string>

#include "flow_test.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using FlowTwoLaunchers = FlowTest;

// Each command that starts the engine, in turn, with its answer.
constexpr const char* kEngineCommands =
    "var core = window.__MERVAK__.core, answers = [];"
    "[['pause_download', { id: 1 }], ['resume_download', { id: 1 }],"
    " ['remove_download', { id: 1, deleteFiles: true }]].reduce(function (done, c) {"
    " return done.then(function () { return core.invoke(c[0], c[1]).then("
    " function (r) { answers.push(c[0] + ' yanıtladı: ' + JSON.stringify(r)); },"
    " function (e) { answers.push(c[0] + ': ' + JSON.stringify(e)); }); }); }, Promise.resolve())"
    ".then(function () { rapor('ikinci: ' + answers.join(' | ')); });";

TEST_F(FlowTwoLaunchers, TheSecondOnTheProfileStartsNoEngineAndLeavesTheGamesOfTheFirst) {
    auto first = launch_and_sign_in();
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();
    const auto& game = site_.catalogue().games().front();
    ASSERT_EQ(launch({"mervak://indir/" + std::to_string(game.id)})->wait(), 0);
    std::string why;
    ASSERT_TRUE(wait_until([&] { return game_on_disk(game.id, &why); })) << why;
    // The first window leaves "/" to the second one's start page.
    run_in_page("/", "location.href = '/kitaplik';");
    ASSERT_TRUE(wait_for_loads("/kitaplik")) << log();

    run_in_page("/", kEngineCommands);
    auto second = launch_in_another_session();
    const std::string refused =
        R"({"code":"torrent","download_url":null,"message":"Torrent başlatılamadı: indirmeler başka bir )"
        R"(MERVAK penceresinde açık; oradan devam et ya da o pencereyi kapatıp tekrar dene"})";
    EXPECT_EQ(report("ikinci: "), "ikinci: pause_download: " + refused + " | resume_download: " + refused +
                                      " | remove_download: " + refused)
        << log();

    run_in_page("/kitaplik",
                "window.__MERVAK__.core.invoke('downloads').then(function (list) { rapor('ilk: ' + "
                "list.map(function (d) { return d.title + (d.finished ? ' bitti' : ''); }).join(', ')); });");
    EXPECT_EQ(report("ilk: "), "ilk: " + game.title + " bitti");
    EXPECT_TRUE(game_on_disk(game.id, &why)) << why;
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(second->running());
}

}  // namespace
}  // namespace mervak::test
