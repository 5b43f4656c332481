// Pages of origins the launcher does not trust, in the window itself and in
// a frame inside a trusted page: every command they try is refused before
// it reaches the launcher's state, the site or the disk.
#include <nlohmann/json.hpp>

#include "flow_test.h"
#include "tests/support/origin_server.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using FlowUntrusted = FlowTest;

// What an untrusted page tries: the launcher's commands that act on the
// session, the site, the disk and the settings, through whatever bridge
// its world can see. Each outcome is reported to the test site.
std::string attempt_page(const std::string& next) {
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Başka site</title></head><body>
<p>Başka bir sitenin sayfası.</p><script>
(function () {
  var NEXT = )" +
           nlohmann::json(next).dump() + R"(;
  var from = location.host + location.pathname;
  function rapor(t) {
    return fetch('http://127.0.0.1:8099/_test/report?text=' + encodeURIComponent(from + ' ' + t),
                 { mode: 'no-cors', cache: 'no-store' }).catch(function () {});
  }
  var found = [];
  var invoke = null;
  try {
    if (window.__MERVAK_INTERNALS__) { found.push('internals'); invoke = window.__MERVAK_INTERNALS__.invoke; }
    if (window.__MERVAK__) { found.push('api'); invoke = invoke || window.__MERVAK__.core.invoke; }
    if (window.webkit && window.webkit.messageHandlers) found.push('messageHandlers');
  } catch (e) { found.push('hata'); }
  try { if (window.top.__MERVAK__) found.push('top'); } catch (e) { /* another origin's window */ }
  var commands = [['start_download', { downloadId: 1 }], ['set_download_dir', { dir: '/tmp' }],
    ['logout', {}], ['begin_login', {}], ['status', {}], ['downloads', {}], ['settings', {}]];
  var outcomes = [];
  function done() {
    rapor('sonuç: [' + found.join(',') + '] ' + outcomes.join(',')).then(function () {
      if (NEXT) location.href = NEXT;
    });
  }
  if (!invoke) { done(); return; }
  var left = commands.length;
  commands.forEach(function (c) {
    Promise.resolve().then(function () { return invoke(c[0], c[1]); }).then(
      function () { outcomes.push(c[0] + '=yapıldı'); },
      function () { outcomes.push(c[0] + '=reddedildi'); }).then(function () { if (--left === 0) done(); });
  });
})();
</script></body></html>)";
}

TEST_F(FlowUntrusted, OtherOriginsAndTheirFramesCanCallNothing) {
    auto launcher = launch_and_sign_in();
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();
    const auto token = stored_token();
    ASSERT_TRUE(token);
    const std::string settings = read_file(config_dir() / "ayarlar.json");

    OriginServer others;
    const std::uint16_t local = others.listen("localhost", 0);
    ASSERT_NE(local, 0);
    // The trusted port on another loopback address is another origin.
    ASSERT_EQ(others.listen("127.0.0.2", kTrustedSitePort), kTrustedSitePort);
    const std::string local_origin = "http://localhost:" + std::to_string(local);
    others.page("/once", "text/html", attempt_page(local_origin + "/sonra"));
    others.page("/sonra", "text/html", attempt_page(site_.url() + "/kitaplik"));
    others.page("/cerceve", "text/html", attempt_page(""));
    site_.clear_calls();

    run_in_page("/", "location.href = 'http://127.0.0.2:8099/once';");
    run_in_page("/kitaplik", "var f = document.createElement('iframe'); f.src = '" + local_origin +
                                 "/cerceve'; document.body.appendChild(f);");

    const auto top = report("127.0.0.2:8099/once sonuç: ");
    const auto second = report("localhost:" + std::to_string(local) + "/sonra sonuç: ");
    const auto frame = report("localhost:" + std::to_string(local) + "/cerceve sonuç: ");
    for (const auto& outcome : {top, second, frame}) {
        EXPECT_FALSE(holds(outcome, "yapıldı")) << outcome;
        EXPECT_FALSE(outcome.empty());
    }
    // The frame sees no bridge at all; the top pages reach the channel and are refused.
    EXPECT_TRUE(holds(frame, "[] ")) << frame;
    EXPECT_TRUE(holds(top, "start_download=reddedildi")) << top;

    // Nothing of theirs reached the site's API, the keyring or the settings.
    for (const auto& call : site_.calls()) {
        EXPECT_FALSE(call.path.starts_with("/api/v1/indir") || call.path == "/api/v1/cikis" ||
                     call.path == "/uygulama/yetkilendir")
            << call.path;
    }
    EXPECT_EQ(stored_token(), token);
    EXPECT_EQ(read_file(config_dir() / "ayarlar.json"), settings);
    EXPECT_TRUE(launcher->running());
}

}  // namespace
}  // namespace mervak::test
