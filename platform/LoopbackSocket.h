#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qv {

// A TCP stream socket that can only reach this machine: it connects to 127.0.0.1 and
// nowhere else, so a port number from the settings can never send a path off the host.
// Used to tell the output viewer which file to show.
class LoopbackSocket {
 public:
  // Makes the socket; IsValid tells whether that worked.
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool IsValid() const { return fd_ >= 0; }

  // How long one send may block before it fails. False when it cannot be set.
  bool SetSendTimeout(std::chrono::milliseconds timeout);
  // Connects to 127.0.0.1 at the port. False when nothing accepts the connection; the
  // socket cannot be used again after a failed attempt, so callers make a new one.
  bool Connect(std::uint16_t port);
  // Sends every byte, without raising SIGPIPE when the peer has gone. False when any
  // byte could not be sent (time-out included).
  bool SendAll(std::string_view bytes);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace qv
