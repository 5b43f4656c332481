// The API client against a real HTTP server on the loopback interface.
#include "core/api/api_client.h"

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/log/filter.h"
#include "core/log/sink.h"
#include "tests/support/captured_log.h"
#include "tests/support/compressed_body.h"
#include "tests/support/core_error_print.h"
#include "tests/support/local_http_server.h"

namespace mervak {
namespace {

using test::HeaderList;
using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ServerConnection;

// One user record reused inside several answers. It has no field for the record's sixth member, so
// reading it gives std::nullopt there, as the expected User in the record-reading test shows.
constexpr const char* kUser =
    R"({"id":7,"username":"ayse","display_name":"Ayşe","email":"a@x.example","role":"member"})";

// Only the server address is set, so create validates exactly that string. A refusal is reported
// as a test failure with the error's debug text. Tests that expect a refusal call
// ApiClient::create directly instead.
ApiClient client_for(const std::string& server, ApiTimeouts timeouts = {}) {
    Settings settings;
    settings.server = server;
    auto client = ApiClient::create(settings, timeouts);
    EXPECT_TRUE(client) << client.error().debug();
    return std::move(client).value();
}

// Points the client at the test server's own base URL.
ApiClient client_for(const LocalHttpServer& server, ApiTimeouts timeouts = {}) {
    return client_for(server.url(), timeouts);
}

// Captures by value, so the handler outlives the row it was built from. Every request to this
// server gets the same status, body and headers.
test::Handler answer(int status, std::string body, HeaderList headers = {}) {
    return [=](const ReceivedRequest&, ServerConnection& c) { c.respond(status, body, headers); };
}

// A head, then part of the body, then the connection is dropped or held.
test::Handler partial(std::string head, std::string body_start, bool drop) {
    // Each header line in head already ends in CRLF, so the added CRLF closes the header block
    // before body_start. close() gives the client an early end of stream, while stall() keeps the
    // socket open so that only a time limit can end the read.
    return [=](const ReceivedRequest&, ServerConnection& c) {
        c.write(head + "\r\n" + body_start);
        drop ? c.close() : c.stall();
    };
}

// Turns a result into a comparable string, "ok" or the error's debug form, so a mismatch prints
// readable text instead of two opaque objects.
template <typename T>
std::string outcome(const Result<T>& r) {
    return r ? "ok" : r.error().debug();
}

// Same debug form for an expected error, so both sides of EXPECT_EQ use one format.
std::string outcome(const CoreError& e) {
    return e.debug();
}

TEST(ApiClientAnswers, StatusAndBodyGiveTheExpectedError) {
    struct Row {
        const char* description;
        int status;
        std::string body;
        HeaderList headers;
        // When this is empty the row expects "ok", which means the ping body was read as a record.
        std::optional<CoreError> expected;  // nullopt: the ping reads
    };
    // Notes on some rows. retry_after -1 does not read as a rate-limit record, so the status
    // decides: 429 gives the default of 60, while 503 gives the generic status message.
    // "RATE_LIMITED" is not a known code, because matching is by exact case, so the error text is
    // used. token_missing means unauthorized whatever the status.
    const std::vector<Row> rows = {
        {"204 without a body", 204, "", {}, CoreError::bad_response()},
        {"302 is not followed",
         302,
         "<html>moved</html>",
         {{"Location", "/api/v1/ben"}},
         CoreError::api("Sunucu 302 yanıtı verdi.")},
        {"401 without a body", 401, "", {}, CoreError::unauthorized()},
        {"401 with an empty object", 401, "{}", {}, CoreError::api("Bilinmeyen bir hata oluştu.")},
        {"500 with a message and no code",
         500,
         R"({"error":"Bakımdayız"})",
         {},
         CoreError::api("Bakımdayız")},
        {"200 with an error code is not an error", 200, R"({"code":"token_invalid"})", {}, std::nullopt},
        {"rate limited with retry_after",
         429,
         R"({"code":"rate_limited","retry_after":12})",
         {},
         CoreError::rate_limited(12)},
        {"rate limited without retry_after",
         400,
         R"({"code":"rate_limited"})",
         {},
         CoreError::rate_limited(60)},
        {"negative retry_after: the status decides",
         429,
         R"({"code":"rate_limited","retry_after":-1})",
         {},
         CoreError::rate_limited(60)},
        {"unreadable body on another status",
         503,
         R"({"code":"rate_limited","retry_after":-1})",
         {},
         CoreError::api("Sunucu 503 yanıtı verdi.")},
        {"update required without an address",
         403,
         R"({"code":"update_required"})",
         {},
         CoreError::update_required(std::nullopt)},
        {"update required with an address",
         403,
         R"({"code":"update_required","download_url":"https://x.example/kur"})",
         {},
         CoreError::update_required("https://x.example/kur")},
        {"426 with an HTML body", 426, "<html>eski</html>", {}, CoreError::update_required(std::nullopt)},
        {"a known code in other letter case",
         429,
         R"({"code":"RATE_LIMITED","error":"Yavaş"})",
         {},
         CoreError::api("Yavaş")},
        {"token code on any status",
         400,
         R"({"code":"token_missing","error":"x"})",
         {},
         CoreError::unauthorized()},
        {"token_invalid", 401, R"({"code":"token_invalid"})", {}, CoreError::unauthorized()},
        {"2xx body with something after it", 200, "{} x", {}, CoreError::bad_response()},
        {"2xx body of the wrong shape", 200, R"({"min_version":null})", {}, CoreError::bad_response()},
        {"failure body that is not JSON", 404, "Not Found", {}, CoreError::api("Sunucu 404 yanıtı verdi.")},
        {"failure body with something after it",
         500,
         R"({"error":"a"} x)",
         {},
         CoreError::api("Sunucu 500 yanıtı verdi.")},
        {"a body that fails to decode",
         200,
         "not gzip at all",
         {{"Content-Encoding", "gzip"}},
         CoreError::bad_response()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // A fresh server for each row, so its request log holds only this row's traffic.
        LocalHttpServer server(answer(row.status, row.body, row.headers));
        const auto result = client_for(server).ping();
        EXPECT_EQ(outcome(result), row.expected ? outcome(*row.expected) : "ok");
        // Exactly one request shows that the 302 is not followed and that no failure is retried.
        EXPECT_EQ(server.requests().size(), 1U);
    }
}

TEST(ApiClientAnswers, UnreadableAnswerWritesOnlyTheDebugLine) {
    auto log = std::make_shared<test::CapturedLog>();
    // Captures everything from trace level up. The installation is held in a local for the rest of
    // the test, and each lines() call reads what has been written so far.
    const auto installation = log::install(*log::Filter::parse("trace"), log);
    LocalHttpServer server([](const ReceivedRequest& req, ServerConnection& c) {
        // Only the ping target gets a 2xx body, and its shape is wrong. Every other target gets a
        // plain 500.
        req.target == "/api/v1/durum" ? c.respond(200, R"({"min_version":null})") : c.respond(500, "oops");
    });
    const ApiClient client = client_for(server);

    EXPECT_EQ(outcome(client.ping()), outcome(CoreError::bad_response()));
    auto lines = log->lines();
    // The wrong-shaped 2xx answer writes exactly one line.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(" DEBUG mervak_core::api: yanıt çözümlenemedi: "), std::string::npos) << lines[0];
    // The line names the record type the reader expected.
    EXPECT_NE(lines[0].find("struct Ping"), std::string::npos) << lines[0];

    // A failure status is not logged here, and the session token never is.
    EXPECT_EQ(outcome(client.me("gizli-jeton-123")), outcome(CoreError::api("Sunucu 500 yanıtı verdi.")));
    // Read again after the 500. The count staying at one shows that a failure status adds no line
    // of its own.
    lines = log->lines();
    EXPECT_EQ(lines.size(), 1U);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("gizli-jeton-123"), std::string::npos) << line;
    }
}

// A JSON answer is read into memory whole, so its length is bounded where it
// counts: after the content encoding is undone. An answer of a few kilobytes
// may expand to gigabytes.
TEST(ApiClientAnswers, JsonAnswerIsAtMostOneMebibyteOnceDecoded) {
    // A record padded with white space to `size` bytes; it reads as a Ping.
    const auto padded = [](std::string record, std::uint64_t size) {
        // Trailing white space is valid JSON, so the padded text still reads as the record, and
        // its length is exactly size.
        record.resize(size, ' ');
        return record;
    };
    // Three lengths: exactly kJsonAnswerLimit, one byte over it, and 64 times it, which is the
    // expansion case.
    const std::string exact = padded("{}", kJsonAnswerLimit);
    const std::string over = padded("{}", kJsonAnswerLimit + 1);
    const std::string huge = padded("{}", 64 * kJsonAnswerLimit);
    // A failure record padded past the limit. It shows that error bodies are bounded too, and are
    // not only read when small.
    const std::string failure_over = padded(R"({"error":"Bakım"})", kJsonAnswerLimit + 1);
    const HeaderList gzip = {{"Content-Encoding", "gzip"}};
    const HeaderList deflate = {{"Content-Encoding", "deflate"}};
    const std::string refused = outcome(CoreError::bad_response());
    struct Row {
        const char* description;
        test::Handler handler;
        std::string expected;
    };
    // Each encoding is tried at the limit, one byte over and far over. The limit is checked
    // against decoded bytes.
    const std::vector<Row> rows = {
        {"plain, exactly the limit", answer(200, exact), "ok"},
        {"plain, one byte over", answer(200, over), refused},
        {"plain without a length, one byte over",
         [&](const ReceivedRequest&, ServerConnection& c) {
             // No Content-Length, so the size is known only by counting bytes as they arrive.
             // Connection: close then marks the end.
             c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over);
             c.close();
         },
         refused},
        {"100 MB announced: refused before the body",
         partial("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n", "", false), refused},
        {"gzip expanding to exactly the limit", answer(200, test::gzip_encoded(exact), gzip), "ok"},
        {"gzip expanding one byte over", answer(200, test::gzip_encoded(over), gzip), refused},
        {"gzip expanding 64 times over", answer(200, test::gzip_encoded(huge), gzip), refused},
        {"deflate expanding to exactly the limit", answer(200, test::deflate_encoded(exact), deflate), "ok"},
        {"deflate expanding one byte over", answer(200, test::deflate_encoded(over), deflate), refused},
        {"deflate expanding 64 times over", answer(200, test::deflate_encoded(huge), deflate), refused},
        {"stored gzip longer than the limit, expanding to exactly it",
         answer(200, test::gzip_encoded(exact, test::kStored), gzip), "ok"},
        {"failure status, plain, one byte over", answer(500, failure_over), refused},
        {"failure status, gzip expanding one byte over", answer(500, test::gzip_encoded(failure_over), gzip),
         refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        LocalHttpServer server(row.handler);
        EXPECT_EQ(outcome(client_for(server).ping()), row.expected);
    }
}

TEST(ApiClientAnswers, DroppedConnectionWhileReadingAFailureBodyIsNetwork) {
    LocalHttpServer server(
        partial("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n", R"({"error":"ya)", true));
    // The body promised 100 bytes and was cut short. This ping reports a network error, not the
    // generic status message.
    EXPECT_EQ(outcome(client_for(server).ping()), outcome(CoreError::network()));
}

TEST(ApiClientAnswers, ServerThatStallsIsStoppedByTheTimeLimit) {
    // connect is generous, so it is always total (300 ms) that ends each stalled exchange below.
    const ApiTimeouts short_limits{.connect = std::chrono::milliseconds(2000),
                                   .total = std::chrono::milliseconds(300)};
    struct Row {
        const char* description;
        test::Handler handler;
    };
    // Stalls at three stages: before any byte, after a head with a length, and after a head
    // without one. Each must end as network.
    const std::vector<Row> rows = {
        {"no answer at all", [](const ReceivedRequest&, ServerConnection& c) { c.stall(); }},
        {"head, then a stalled body", partial("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n", "{", false)},
        {"head without a length, then a stalled body", partial("HTTP/1.1 200 OK\r\n", "{\"site\":", false)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        LocalHttpServer server(row.handler);
        EXPECT_EQ(outcome(client_for(server, short_limits).ping()), outcome(CoreError::network()));
    }
}

// A listener whose accept queue is full: further connection attempts get
// no answer at all.
class UnansweredPort {
public:
    // sin_port is left at 0, so bind takes a port the system chooses, and getsockname then reads
    // it back. The listener never calls accept, and listen is given a backlog of 0.
    UnansweredPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // len is shared by bind, getsockname and connect, and getsockname may rewrite it.
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Connects once and is never accepted, so this connection occupies the listener's queue
        // for the lifetime of the object.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), len);
    }
    // Closing both sockets releases the port and the queued connection.
    ~UnansweredPort() {
        ::close(filler_);
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Both sockets start at -1, meaning not open, until the constructor runs.
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

TEST(ApiClientAnswers, ConnectLimitEndsAnUnansweredConnection) {
    UnansweredPort port;
    // 200 ms for connect against 10 minutes in total. Only the connect limit can end this within
    // the test's run.
    const ApiClient client = client_for(
        port.url(), {.connect = std::chrono::milliseconds(200), .total = std::chrono::minutes(10)});
    // Taken after the client is built, so only the ping is timed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(client.ping()), outcome(CoreError::network()));
    // Only to tell which limit ended it: the total limit would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

// One client method with the exact request it must produce. When bearer is nullopt, no
// Authorization header may be sent. When body is nullopt, the body must be empty and Content-Type
// is not checked.
struct Endpoint {
    const char* name;
    std::function<std::string(const ApiClient&)> call;  // "ok" or the error's debug form
    const char* method;
    const char* target;
    std::optional<std::string> bearer;
    std::optional<std::string> body;
};

TEST(ApiClientRequests, EachEndpointSendsItsRequestAndHeaders) {
    LocalHttpServer server([](const ReceivedRequest& req, ServerConnection& c) {
        // The download target uses the largest 64-bit value, written in full decimal, and the
        // torrent target uses id 0, so both extremes of the id appear in the path. "d4:infoe"
        // starts with 'd', which fetch_torrent accepts.
        const std::map<std::string, std::string> bodies = {
            {"/api/v1/durum", R"({"site":"MERVAK"})"},
            {"/api/v1/web-bilet", R"({"ticket":"t1","url":"https://x.example/w"})"},
            {"/api/v1/jeton", std::string(R"({"token":"tok","user":)") + kUser + "}"},
            {"/api/v1/ben", std::string(R"({"user":)") + kUser + "}"},
            {"/api/v1/cikis", "null"},
            {"/api/v1/indir/18446744073709551615", R"({"download":{"id":5,"kind":"torrent","label":"L"}})"},
            {"/api/v1/indir/0/torrent", "d4:infoe"},
        };
        const auto it = bodies.find(req.target);
        // An unexpected target gets 404 with an empty body, so a wrong path shows up as a failed
        // "ok" expectation.
        c.respond(it == bodies.end() ? 404 : 200, it == bodies.end() ? "" : it->second);
    });
    // Credentials in the server address must not become an Authorization
    // header of their own: only the session token is ever sent as one.
    const ApiClient client = client_for("http://u:p@127.0.0.1:" + std::to_string(server.port()));
    const std::vector<Endpoint> endpoints = {
        {"ping", [](const ApiClient& a) { return outcome(a.ping()); }, "GET", "/api/v1/durum", std::nullopt,
         std::nullopt},
        {"web_ticket", [](const ApiClient& a) { return outcome(a.web_ticket("tok-1")); }, "POST",
         "/api/v1/web-bilet", "Bearer tok-1", "{}"},
        {"exchange_login_code",
         [](const ApiClient& a) { return outcome(a.exchange_login_code("c1", "s1", "v1")); }, "POST",
         "/api/v1/jeton", std::nullopt, R"({"code":"c1","state":"s1","verifier":"v1"})"},
        {"me", [](const ApiClient& a) { return outcome(a.me("tok-2")); }, "GET", "/api/v1/ben",
         "Bearer tok-2", std::nullopt},
        {"me without a token", [](const ApiClient& a) { return outcome(a.me(std::nullopt)); }, "GET",
         "/api/v1/ben", std::nullopt, std::nullopt},
        {"logout", [](const ApiClient& a) { return outcome(a.logout("tok-3")); }, "POST", "/api/v1/cikis",
         "Bearer tok-3", "{}"},
        {"download_info",
         [](const ApiClient& a) { return outcome(a.download_info(18446744073709551615ULL, "tok-4")); }, "GET",
         "/api/v1/indir/18446744073709551615", "Bearer tok-4", std::nullopt},
        {"fetch_torrent", [](const ApiClient& a) { return outcome(a.fetch_torrent(0, "tok-5")); }, "GET",
         "/api/v1/indir/0/torrent", "Bearer tok-5", std::nullopt},
    };
    for (const auto& e : endpoints) {
        SCOPED_TRACE(e.name);
        // All endpoints share one server, so the count before each call tells which recorded
        // request is the new one.
        const std::size_t before = server.requests().size();
        EXPECT_EQ(e.call(client), "ok");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const ReceivedRequest& req = requests.back();
        EXPECT_EQ(req.method, e.method);
        EXPECT_EQ(req.target, e.target);
        // Compared as optionals: a header that should be absent must be absent, not empty.
        EXPECT_EQ(req.header("Authorization"), e.bearer);
        // These three headers are expected on every request, whichever endpoint sent it.
        EXPECT_EQ(req.header("Accept"), "*/*");
        EXPECT_EQ(req.header("User-Agent"), "MERVAK-Launcher/1.0.0");
        EXPECT_EQ(req.header("X-Mervak-App"), "1.0.0");
        if (e.body) {
            EXPECT_EQ(req.body, *e.body);
            // Only requests that carry a body must also declare it as JSON.
            EXPECT_EQ(req.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(req.body, "");
        }
    }
}

TEST(ApiClientRequests, EndpointsReturnTheRecordsRead) {
    LocalHttpServer server([](const ReceivedRequest& req, ServerConnection& c) {
        if (req.target == "/api/v1/jeton") {
            // The members come in a different order from the record, and expires_at is null. This
            // reads as the third LoginResult member being nullopt.
            c.respond(200, std::string(R"({"user":)") + kUser + R"(,"token":"tok","expires_at":null})");
        } else if (req.target == "/api/v1/ben") {
            // An unknown extra member is ignored, not refused.
            c.respond(200, std::string(R"({"user":)") + kUser + R"(,"extra":1})");
        } else if (req.target == "/api/v1/indir/3") {
            c.respond(200, R"({"download":{"id":3,"kind":"torrent","label":"L","game":"Oyun"}})");
        } else {
            // Every other target, the web ticket among them, gets this body. expires_in 60 becomes
            // the third WebTicket member.
            c.respond(200, R"({"ticket":"t","url":"https://x.example/w","expires_in":60})");
        }
    });
    const ApiClient client = client_for(server);
    // The sixth member has no field in kUser, so it is expected as nullopt.
    const User user{7, "ayse", "Ayşe", "a@x.example", "member", std::nullopt};
    EXPECT_EQ(client.exchange_login_code("c", "s", "v").value(), (LoginResult{"tok", user, std::nullopt}));
    EXPECT_EQ(client.me("t").value(), user);
    EXPECT_EQ(client.download_info(3, "t")->game, "Oyun");
    EXPECT_EQ(client.web_ticket("t").value(), (WebTicket{"t", "https://x.example/w", 60}));
}

TEST(ApiClientRequests, LogoutAcceptsAnyJsonButNotAnEmptyAnswer) {
    struct Row {
        std::string body;
        std::string expected;
    };
    for (const Row& row :
         std::vector<Row>{{"null", "ok"}, {"[1]", "ok"}, {"", "BadResponse"}, {"ok", "BadResponse"}}) {
        LocalHttpServer server(answer(200, row.body));
        EXPECT_EQ(outcome(client_for(server).logout("t")), row.expected) << row.body;
    }
}

TEST(ApiClientRequests, ServerAddressWithAPathKeepsIt) {
    LocalHttpServer server(answer(200, "{}"));
    // The base path "/site/" is kept, and the API path follows it without a doubled slash.
    ASSERT_TRUE(client_for(server.url() + "/site/").ping());
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].target, "/site/api/v1/durum");
}

TEST(ApiClientConnections, SequentialRequestsOfEveryCopyReuseOneConnection) {
    LocalHttpServer server(answer(200, "{}"));
    const ApiClient client = client_for(server);
    for (int i = 0; i < 20; ++i) {
        // A new copy for each request. The server must still see only one connection, so all
        // copies share the client's pool.
        const ApiClient copy = client;
        ASSERT_TRUE(copy.ping());
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 20U);
    for (const auto& r : requests) {
        // Every request arrived on the first connection the server counted.
        EXPECT_EQ(r.connection, 1);
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST(ApiClientConnections, ConcurrentRequestsShareTheClient) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    LocalHttpServer server(answer(200, R"({"site":"MERVAK"})"));
    const ApiClient client = client_for(server);
    // Atomic because all threads add to it. 8 × 25 = 200 pings must all succeed.
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // All threads share one const client. This checks that concurrent calls on it work
        // together.
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                ok += client.ping() ? 1 : 0;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(ok, kThreads * kEach);
    // A connection per request would open one for each; the pool opens at
    // most one per request running at the same time.
    EXPECT_LE(server.connections(), kThreads);
}

TEST(ApiClientTorrent, SizeLimitAndFirstByte) {
    // 'd' plus kTorrentSizeLimit − 1 bytes, so exactly the limit, and it starts like a bencoded
    // dictionary. over is one byte longer.
    const std::string exact = "d" + std::string(kTorrentSizeLimit - 1, 'x');
    const std::string over = exact + "x";
    const std::string too_large = outcome(CoreError::api("Torrent dosyası beklenenden büyük."));
    const std::string not_torrent = outcome(CoreError::api("Sunucudan geçerli bir torrent gelmedi."));
    // An error record padded with white space to `size` bytes.
    const auto failure_body = [](std::uint64_t size) {
        // A failure body is held to the JSON limit, not to the torrent limit.
        std::string body = R"({"error":"Bakım"})";
        body.resize(size, ' ');
        return body;
    };
    struct Row {
        const char* description;
        test::Handler handler;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"exactly the limit", answer(200, exact), "ok"},
        {"exactly the limit without a length",
         [&](const ReceivedRequest&, ServerConnection& c) {
             c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + exact);
             c.close();
         },
         "ok"},
        {"one byte over the limit", answer(200, over), too_large},
        {"over the limit without a length: refused while it streams",
         [&](const ReceivedRequest&, ServerConnection& c) {
             // Stalls instead of closing, so the refusal must come while counting streamed bytes
             // and not after the end of stream.
             c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over);
             c.stall();
         },
         too_large},
        {"100 MB announced: refused before the body",
         partial("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n", "", false), too_large},
        {"empty body", answer(200, ""), not_torrent},
        {"not a bencoded dictionary", answer(200, "<html></html>"), not_torrent},
        {"failure status with an error body", answer(404, R"({"error":"Bulunamadı"})"),
         outcome(CoreError::api("Bulunamadı"))},
        {"failure status whose body cannot be read",
         partial("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n", R"({"error":"Bul)", true),
         outcome(CoreError::api("Sunucu 404 yanıtı verdi."))},
        {"refused token", answer(401, R"({"code":"token_invalid"})"), outcome(CoreError::unauthorized())},
        {"failure body of exactly 1 MiB is read", answer(500, failure_body(kJsonAnswerLimit)),
         outcome(CoreError::api("Bakım"))},
        {"failure body over 1 MiB", answer(500, failure_body(kJsonAnswerLimit + 1)),
         outcome(CoreError::bad_response())},
        {"gzip failure body expanding over 1 MiB",
         answer(500, test::gzip_encoded(failure_body(kJsonAnswerLimit + 1)), {{"Content-Encoding", "gzip"}}),
         outcome(CoreError::bad_response())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        LocalHttpServer server(row.handler);
        const auto result = client_for(server).fetch_torrent(1, "tok");
        EXPECT_EQ(outcome(result), row.expected);
        if (result) {
            // Both accepted rows send exact, so a success must return those bytes unchanged.
            EXPECT_EQ(*result, exact);
        }
    }
}

TEST(ApiClientTorrent, BodyStalledAfterTheHeadIsNetwork) {
    // Ten bytes are promised and only three are sent. The 300 ms total limit turns the stall into
    // a network error.
    LocalHttpServer server(partial("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", "d4:", false));
    const auto client = client_for(
        server, {.connect = std::chrono::milliseconds(2000), .total = std::chrono::milliseconds(300)});
    EXPECT_EQ(outcome(client.fetch_torrent(1, "tok")), outcome(CoreError::network()));
}

TEST(ApiClientSecurity, PlainHttpOnlyForLocalHosts) {
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        // Binds the server to this loopback address, in IPv4 and then in IPv6 form.
        LocalHttpServer server(answer(200, "{}"), address);
        if (!server.listening()) {
            continue;  // no IPv6 loopback here
        }
        EXPECT_TRUE(client_for(server).ping());
        EXPECT_EQ(server.requests().size(), 1U);
    }
    LocalHttpServer server(answer(200, "{}"));
    // Upper-case LOCALHOST with a trailing slash still counts as a local host for plain http.
    EXPECT_TRUE(client_for("http://LOCALHOST:" + std::to_string(server.port()) + "/").ping());
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST(ApiClientSecurity, RemoteServerNeverGetsPlainHttp) {
    Settings settings;
    // A private-range address is still treated as remote, so it is refused as soon as create runs.
    settings.server = "http://192.168.1.5";
    const auto refused = ApiClient::create(settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::bad_server("yalnızca https adresleri kullanılabilir"));

    // The HTTPS client itself refuses plain http for a remote server, even
    // for a request pointed elsewhere after it was built.
    LocalHttpServer server(answer(200, "{}"));
    const ApiClient remote = client_for("https://mervak.example");
    auto req = remote.request(Method::Get, "durum", std::nullopt);
    ASSERT_TRUE(req);
    // The request is built for the https server and then pointed at a plain-http local URL, so
    // only the send path can refuse it.
    req->url = server.url() + "/api/v1/durum";
    const auto sent = remote.send(*req);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), CoreError::network());
    // Zero connections shows the refusal happens before any connection is attempted.
    EXPECT_EQ(server.connections(), 0);
}

TEST(ApiClientSecurity, TokenWithALineBreakIsNeverSent) {
    LocalHttpServer server(answer(200, "{}"));
    // A CRLF, a bare LF and a control byte each end as network, and the server never sees a
    // connection.
    for (const char* token : {"t\r\nX-Evil: 1", "t\nX", "t\x01"}) {
        EXPECT_EQ(outcome(client_for(server).me(token)), outcome(CoreError::network()));
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(ApiClientCreate, RefusesAnInvalidServer) {
    for (const auto& [server, reason] : std::vector<std::pair<std::string, std::string>>{
             {"", "adres boş"},
             {" / ", "adres boş"},
             {"ftp://x.example", "yalnızca https adresleri kullanılabilir"}}) {
        Settings settings;
        settings.server = server;
        const auto client = ApiClient::create(settings);
        ASSERT_FALSE(client) << server;
        EXPECT_EQ(client.error(), CoreError::bad_server(reason)) << server;
    }
}

}  // namespace
}  // namespace mervak
