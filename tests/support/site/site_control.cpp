// The control paths under "/_test/" through which a test in another process
// drives the site (listed in test_site.h).
#include <charconv>
#include <cstdlib>

#include <httplib.h>

#include "tests/support/site/secrets.h"
#include "tests/support/site/test_site.h"

namespace mervak::test {
namespace {

void json_answer(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    // A recorded body or header may hold bytes that are not UTF-8.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

// Builds one entry per catalogue game from its record. When the catalogue holds made files for the
// game, the entry also gets each file's path and size, the folder save_path/name, and the info
// hash as lower-case hex.
nlohmann::json games_json(const Catalogue& catalogue) {
    auto out = nlohmann::json::array();
    for (const auto& game : catalogue.games()) {
        auto entry = catalogue.record(game);
        if (const Game* made = catalogue.files(game.id)) {
            auto files = nlohmann::json::array();
            for (const auto& f : made->files) files.push_back({{"path", f.path}, {"size", f.size}});
            entry["files"] = files;
            entry["folder"] = (made->save_path / made->name).string();
            entry["info_hash"] = lower_hex(made->info_hash);
        }
        out.push_back(entry);
    }
    return out;
}

}  // namespace

void TestSite::serve_control(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    const std::string& method = request.method;
    const auto ok = [&] { json_answer(response, 200, {{"ok", true}}); };

    // Every branch matches path and method together, except /_test/loaded and /_test/report. A
    // known path with another method falls through to the 404 at the end.
    if (path == "/_test/calls" && method == "GET") {
        json_answer(response, 200, to_json(log_.calls()));
    } else if (path == "/_test/calls" && method == "DELETE") {
        log_.clear();
        ok();
    } else if (path == "/_test/loaded") {
        // Milliseconds since the site object was built, as a fraction.
        const std::chrono::duration<double, std::milli> now = std::chrono::steady_clock::now() - started_;
        const std::string ms = request.get_param_value("ms");
        double page_ms = 0.0;
        // from_chars leaves page_ms at 0.0 when "ms" is missing or unreadable. Likewise, atoi
        // gives 0 for a missing "history".
        std::from_chars(ms.data(), ms.data() + ms.size(), page_ms);
        log_.add_load({request.get_param_value("path"), page_ms, now.count(),
                       std::atoi(request.get_param_value("history").c_str())});
        response.status = 204;
    } else if (path == "/_test/loads" && method == "GET") {
        json_answer(response, 200, to_json(log_.loads()));
    } else if (path == "/_test/faults" && method == "POST") {
        std::string pattern;
        // from_json also fills pattern, which names the paths the fault applies to.
        const auto fault = Fault::from_json(nlohmann::json::parse(request.body, nullptr, false), &pattern);
        if (!fault) {
            json_answer(response, 400, {{"error", "unreadable fault"}});
            return;
        }
        faults_.set(pattern, *fault);
        ok();
    } else if (path == "/_test/faults" && method == "DELETE") {
        faults_.clear();
        ok();
    } else if (path == "/_test/down" && method == "POST") {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // Only an unsigned integer is accepted, so -5 or 2.5 gets the 400 answer.
        if (!body.is_object() || !body.contains("ms") || !body["ms"].is_number_unsigned()) {
            json_answer(response, 400, {{"error", "needs {\"ms\": <milliseconds>}"}});
            return;
        }
        // down_for returns at once and the restart runs on its own thread, so this handler still
        // answers.
        down_for(std::chrono::milliseconds(body["ms"].get<std::uint64_t>()));
        // This connection must not stay open into the pause.
        response.set_header("Connection", "close");
        ok();
    } else if (path == "/_test/token" && method == "POST") {
        json_answer(response, 200, {{"token", accounts_.issue_token()}});
    } else if (path == "/_test/games" && method == "GET") {
        json_answer(response, 200, games_json(*catalogue_));
    } else if (path == "/_test/script" && method == "GET") {
        const auto script = scripts_.take(request.get_param_value("path"));
        // 204 means nothing was queued for that path. no-store keeps the browser from caching an
        // answer, so every poll reaches the site.
        response.status = script.empty() ? 204 : 200;
        response.set_header("Cache-Control", "no-store");
        if (!script.empty()) response.set_content(script, "text/javascript");
    } else if (path == "/_test/script" && method == "POST") {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // value() returns null for a missing key, and null fails the is_string check.
        if (!body.is_object() || !body.value("path", nlohmann::json()).is_string() ||
            !body.value("script", nlohmann::json()).is_string()) {
            json_answer(response, 400, {{"error", "needs {\"path\": ..., \"script\": ...}"}});
            return;
        }
        scripts_.add(body["path"].get<std::string>(), body["script"].get<std::string>());
        ok();
    } else if (path == "/_test/report") {
        // Pages of other origins report with a plain GET that needs no answer they can read.
        scripts_.add_report(request.has_param("text") ? request.get_param_value("text") : request.body);
        response.status = 204;
    } else if (path == "/_test/reports" && method == "GET") {
        json_answer(response, 200, scripts_.reports());
    } else if (path == "/_test/reset" && method == "POST") {
        // Clears faults, the call record, accounts and page scripts.
        reset();
        ok();
    } else {
        // Unknown control paths are answered here and never reach the pages or the call record.
        json_answer(response, 404, {{"error", "no such control path"}});
    }
}

}  // namespace mervak::test
