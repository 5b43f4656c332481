/*
 * Answers every request of a loopback server as the launcher's site would. serve takes each
 * request and, under the mutex, looks up an override handler for its API path and, for an indir/
 * path, the stored item. It then answers outside the lock, with the override, a fixed JSON answer,
 * or the item's data. item and api take the same mutex that serve reads under. count and
 * count_prefix tally the server's record of requests.
 */
#include "tests/support/fake_site.h"

#include <nlohmann/json.hpp>

namespace mervak::test {

namespace {

using nlohmann::json;

const json kUser = {{"id", 7},
                    {"username", "ayse"},
                    {"display_name", "Ayşe \"A\""},
                    {"email", "a@x.example"},
                    {"role", "member"}};

void answer_json(ServerConnection& c, int status, const json& body) {
    c.respond(status, body.dump(), {{"Content-Type", "application/json"}});
}

bool authorised(const ReceivedRequest& r) {
    return r.header("Authorization") == std::string("Bearer ") + FakeSite::kToken;
}

}  // namespace

// server_ is declared after the mutex and both maps, so these are built before the server that
// calls serve.
FakeSite::FakeSite() : server_([this](const ReceivedRequest& r, ServerConnection& c) { serve(r, c); }) {}

void FakeSite::item(std::uint64_t id, Item item) {
    std::lock_guard lock(mutex_);
    items_[id] = std::move(item);
}

void FakeSite::api(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    overrides_[path] = std::move(handler);
}

int FakeSite::count(std::string_view target) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.target == target ? 1 : 0;
    return n;
}

int FakeSite::count_prefix(std::string_view prefix) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.target.starts_with(prefix) ? 1 : 0;
    return n;
}

void FakeSite::serve(const ReceivedRequest& r, ServerConnection& c) {
    static constexpr std::string_view kApi = "/api/v1/";
    if (!r.target.starts_with(kApi)) {
        return c.respond(200, "<!doctype html><html><head><title>site</title></head><body>site</body></html>",
                         {{"Content-Type", "text/html; charset=utf-8"}});
    }
    // For the target "/api/v1/indir/12/torrent" the path is "indir/12/torrent". Its id below
    // parses as 12, because stoull stops at the slash.
    const std::string path = r.target.substr(kApi.size());
    Handler custom;
    std::optional<Item> item;
    {
        std::lock_guard lock(mutex_);
        // The handler and the item are copied out of the maps so that a custom handler, and the
        // answer itself, run without the lock held.
        if (auto it = overrides_.find(path); it != overrides_.end()) custom = it->second;
        if (path.starts_with("indir/")) {
            const auto id = std::stoull(path.substr(6));
            if (auto it = items_.find(id); it != items_.end()) item = it->second;
        }
    }
    if (custom) return custom(r, c);
    const json bad_token = {{"error", "Oturum geçersiz."}, {"code", "token_invalid"}};
    if (path == "durum") {
        return answer_json(c, 200, {{"min_version", "1.0.0"}, {"register_open", true}, {"site", "MERVAK"}});
    }
    if (path == "jeton") {
        return answer_json(c, 200, {{"token", kToken}, {"user", kUser}});
    }
    if (path == "ben") {
        return authorised(r) ? answer_json(c, 200, {{"user", kUser}}) : answer_json(c, 401, bad_token);
    }
    if (path == "cikis") {
        return answer_json(c, 200, json::object());
    }
    if (path == "web-bilet") {
        return authorised(r)
                   ? answer_json(c, 200,
                                 {{"ticket", "bilet-1"}, {"url", url() + "/oturum"}, {"expires_in", 60}})
                   : answer_json(c, 401, bad_token);
    }
    // Every remaining path needs the token, indir/ ones included. A valid token on an unknown
    // path, or on an id with no item, gets 404.
    if (!authorised(r)) return answer_json(c, 401, bad_token);
    if (!item) return answer_json(c, 404, {{"error", "Bulunamadı."}, {"code", "not_found"}});
    if (path.ends_with("/torrent")) {
        return c.respond(200, item->torrent, {{"Content-Type", "application/x-bittorrent"}});
    }
    // The id is parsed again from the path; platform is always "linux" and size_mb always 1,
    // whatever the item holds.
    json download = {{"id", std::stoull(path.substr(6))},
                     {"kind", item->kind},
                     {"label", item->label},
                     {"platform", "linux"},
                     {"size_mb", 1}};
    if (item->game) download["game"] = *item->game;
    return answer_json(c, 200, {{"download", download}});
}

}  // namespace mervak::test
