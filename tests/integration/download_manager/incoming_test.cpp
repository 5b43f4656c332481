#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <libtorrent/session.hpp>

#include "fixture.h"

namespace mervak::test {
namespace {

// Connects to address:port as a peer would, sends the peer protocol's
// handshake for the torrent, and returns what comes back before the
// connection closes or 20 seconds pass.
std::string handshake_answer(const std::string& address, std::uint16_t port, const std::string& info_hash) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string handshake = std::string(
                                      "\x13"
                                      "BitTorrent protocol") +
                                  std::string(8, '\0') + info_hash + "-XX0001-abcdefghijkl";
    ::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[256];
    while (answer.size() < 68) {
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

TEST_F(DownloadManagerTest, PeersThatConnectInAreRefusedWhileOutgoingConnectionsWork) {
    const auto g = game("giden", 11);
    const auto id = add(g, "Giden");
    wait_until_finished(id);

    // The seeder, which accepts peers, answers a handshake for the torrent;
    // the launcher, which has the same torrent, closes the connection first.
    const auto seeder_answer = handshake_answer(seeder_.address(), seeder_.port(), g.info_hash);
    EXPECT_EQ(seeder_answer.substr(0, 20),
              "\x13"
              "BitTorrent protocol");
    const auto port = manager_->session().listen_port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(handshake_answer("127.0.0.1", port, g.info_hash), "");
}

}  // namespace
}  // namespace mervak::test
