// The site as the launcher sees it, on loopback: the JSON API under
// "/api/v1/" (durum, jeton, ben, cikis, web-bilet, indir/{id} and its
// .torrent) and plain pages everywhere else. One session token is valid;
// any path can be given a handler of its own to make it fail.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/local_http_server.h"

namespace mervak::test {

class FakeSite {
public:
    // The one token that "jeton" hands out and the API accepts.
    static constexpr const char* kToken = "Tk0123456789abcdefghijklmnopqrstuvwxyzABCD";

    struct Item {
        std::string kind = "torrent";
        std::string label = "Kurulum";
        std::optional<std::string> game;
        std::string torrent;  // the .torrent file's bytes
    };

    FakeSite();

    // "http://127.0.0.1:<port>"
    std::string url() const { return server_.url(); }

    void item(std::uint64_t id, Item item);
    // Replaces the answer of one API path ("durum", "ben", ...).
    void api(const std::string& path, Handler handler);

    // Requests whose target is exactly `target` ("/api/v1/durum").
    int count(std::string_view target) const;
    // Requests whose target starts with `prefix`.
    int count_prefix(std::string_view prefix) const;
    LocalHttpServer& server() { return server_; }

private:
    void serve(const ReceivedRequest& request, ServerConnection& connection);

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Item> items_;
    std::map<std::string, Handler, std::less<>> overrides_;
    LocalHttpServer server_;
};

}  // namespace mervak::test
