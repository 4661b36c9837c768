// The SMTP client's socket against a raw peer on 127.0.0.1, the same table on every
// system: each wait ends as the peer's doing says (data, an orderly end and a reset read at
// once, silence times out), a pump runs all through a wait and may close the socket, the
// send loop delivers every byte or gives up at its time-out, and a refused connect fails.
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/socket.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_sockets.h"

namespace brimlow {
namespace {

namespace peer = testing_support;

// A listener on 127.0.0.1 and the socket under test connected to it.
class ConnectedSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = peer::listen_on_loopback(port_);
    ASSERT_GE(listener_, 0);
    ASSERT_TRUE(socket_.create());
    ASSERT_TRUE(socket_.connect_to("127.0.0.1", port_, 5000));
    ASSERT_EQ(peer::wait_readable_for(listener_, 5000), 1);
    peer_ = peer::accept_connection(listener_);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    if (peer_ >= 0) peer::close_socket(peer_);
    if (listener_ >= 0) peer::close_socket(listener_);
  }

  int port_ = 0;
  int listener_ = -1;
  int peer_ = -1;
  TcpSocket socket_;
};

enum class PeerDoes { kNothing, kSends, kEnds, kResets };

struct WaitCase {
  const char* name;
  PeerDoes peer;
  bool pumped;
  TcpSocket::Wait wait;
  // What read_some gives after a ready wait: 1 for data, 0 the end, -1 the end or an error
  // (Wine reads a reset as the end, Windows and Linux as an error); never "nothing there".
  long read;
};

class SocketWaitTest : public ConnectedSocket, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SocketWaitTest, EndsAsThePeerDid) {
  const WaitCase& c = GetParam();
  switch (c.peer) {
    case PeerDoes::kNothing: break;
    case PeerDoes::kSends: ASSERT_EQ(peer::send_some(peer_, "220 ready\r\n", 11), 11); break;
    case PeerDoes::kEnds: peer::shut_down_and_close(std::exchange(peer_, -1)); break;
    case PeerDoes::kResets:
      peer::reset_on_close(peer_);
      peer::close_socket(std::exchange(peer_, -1));
      break;
  }
  int pumped = 0;
  const PumpEvents pump = [&] { ++pumped; };
  // Silence waits out its time; everything else is there well before it.
  const int timeout_ms = c.wait == TcpSocket::Wait::kTimedOut ? 300 : 10000;
  EXPECT_EQ(socket_.wait_readable(timeout_ms, c.pumped ? pump : PumpEvents{}), c.wait);
  // Slices of a few milliseconds: a wait of 300 runs the pump many times, any wait once.
  if (c.pumped) {
    EXPECT_GE(pumped, c.wait == TcpSocket::Wait::kTimedOut ? 5 : 1);
  }
  if (c.wait != TcpSocket::Wait::kReady) return;
  Text got;
  const long n = socket_.read_some(got);
  if (c.read < 0) {
    EXPECT_TRUE(n == 0 || n == -1) << n;
  } else {
    EXPECT_EQ(n > 0 ? 1 : n, c.read);
  }
  if (c.read > 0) {
    EXPECT_EQ(got, "220 ready\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketWaitTest,
    ::testing::Values(
        // name, the peer, pumped, the wait, what a read then gives
        WaitCase{"Silence", PeerDoes::kNothing, false, TcpSocket::Wait::kTimedOut, 0},
        WaitCase{"SilencePumped", PeerDoes::kNothing, true, TcpSocket::Wait::kTimedOut, 0},
        WaitCase{"Data", PeerDoes::kSends, false, TcpSocket::Wait::kReady, 1},
        WaitCase{"DataPumped", PeerDoes::kSends, true, TcpSocket::Wait::kReady, 1},
        WaitCase{"OrderlyEnd", PeerDoes::kEnds, true, TcpSocket::Wait::kReady, 0},
        WaitCase{"Reset", PeerDoes::kResets, true, TcpSocket::Wait::kReady, -1}),
    testing_support::CaseName());

using SocketTest = ConnectedSocket;

TEST_F(SocketTest, AWaitWhoseSocketThePumpClosesFails) {
  const PumpEvents closing = [&] { socket_.close(); };
  EXPECT_EQ(socket_.wait_readable(10000, closing), TcpSocket::Wait::kFailed);
  EXPECT_FALSE(socket_.is_open());
  EXPECT_EQ(socket_.wait_writable(10000), TcpSocket::Wait::kFailed);
  EXPECT_FALSE(socket_.send_all("QUIT\r\n", 1000));
}

TEST_F(SocketTest, SendAllDeliversEveryByteToAPeerThatReads) {
  const std::string message(1 << 20, 'x');
  std::atomic<long> received{0};
  std::thread reader([&] {
    peer::set_receive_timeout(peer_, 10);
    char buffer[65536];
    for (long n; (n = peer::receive_some(peer_, buffer, sizeof buffer)) > 0;) received += n;
  });
  EXPECT_TRUE(socket_.send_all(message, 10000, [] {}));
  socket_.close();  // the reader sees the end
  reader.join();
  EXPECT_EQ(received.load(), static_cast<long>(message.size()));
}

TEST_F(SocketTest, SendAllGivesUpAtItsTimeOutWhenThePeerNeverReads) {
  EXPECT_EQ(socket_.wait_writable(1000), TcpSocket::Wait::kReady);
  // Far more than both sides' buffers hold.
  const std::string message(64 << 20, 'x');
  int pumped = 0;
  EXPECT_FALSE(socket_.send_all(message, 300, [&] { ++pumped; }));
  EXPECT_GE(pumped, 5);
}

TEST(SocketConnectTest, ARefusedConnectFails) {
  int port = 0;
  const int listener = peer::listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  peer::close_socket(listener);  // nobody listens there now
  TcpSocket socket;
  ASSERT_TRUE(socket.create());
  EXPECT_FALSE(socket.connect_to("127.0.0.1", port, 10000, [] {}));
  EXPECT_FALSE(socket.connect_to("127.0.0.1", 70000, 1000));  // no such port
}

}  // namespace
}  // namespace brimlow
