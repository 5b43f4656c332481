// A small HTTP server on loopback that answers the same pages on several
// addresses, so that one test can load pages of several origins (a trusted
// one, other ports, other hosts). Pages are registered by path; every
// answer allows any origin to read it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/port_lock.h"

namespace httplib {
class Server;
}

namespace mervak::test {

class OriginServer {
public:
    struct Page {
        std::string content_type;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    OriginServer();
    ~OriginServer();
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;

    // Serves path on every address (before or after listening).
    void page(const std::string& path, std::string content_type, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {});

    // Listens on host:port (port 0: an ephemeral port; the trusted port is
    // taken under its lock, shared with the test site of the same test, see
    // trusted_port.h). Returns the port, or
    // 0 when the address cannot be bound.
    std::uint16_t listen(const std::string& host, std::uint16_t port);

private:
    // Held while a server of this object serves the trusted port; destroyed
    // after the servers (members go in reverse order).
    std::optional<PortLock> trusted_lock_;
    std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
};

}  // namespace mervak::test
