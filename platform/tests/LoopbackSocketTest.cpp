#include "platform/LoopbackSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace qv {
namespace {

// A socket bound to an ephemeral port of 127.0.0.1.
struct BoundSocket {
  BoundSocket() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~BoundSocket() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

TEST(LoopbackSocket, SendsEveryByteToAListenerOnThisMachine) {
  BoundSocket server;
  ASSERT_EQ(::listen(server.fd, 1), 0);
  LoopbackSocket client;
  ASSERT_TRUE(client.IsValid());
  EXPECT_TRUE(client.SetSendTimeout(std::chrono::milliseconds(5000)));
  ASSERT_TRUE(client.Connect(server.port));
  const std::string payload = std::string("a\r\n\0b", 5) + std::string(100000, 'x');
  // More than a socket buffer holds: the peer reads while the client sends.
  const int peer = ::accept(server.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  EXPECT_TRUE(client.SendAll(payload));
  client.Close();
  reader.join();
  ::close(peer);
  EXPECT_EQ(received, payload);
}

TEST(LoopbackSocket, ConnectingWhereNobodyListensFails) {
  BoundSocket notListening;
  LoopbackSocket client;
  EXPECT_FALSE(client.Connect(notListening.port));
  LoopbackSocket closed;
  closed.Close();
  EXPECT_FALSE(closed.Connect(notListening.port));
  EXPECT_FALSE(closed.SendAll("x"));
}

}  // namespace
}  // namespace qv
