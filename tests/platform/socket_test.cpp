// The SMTP client's socket against a raw peer on 127.0.0.1, the same table on every
// system: each wait ends as the peer's doing says (data, an orderly end and a reset read at
// once, silence times out) whether or not it can be stopped, a stop request ends each wait
// promptly as its time-out would, the send loop delivers every byte or gives up at its
// time-out, and a refused connect fails.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/socket.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/stop_soon.h"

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
  bool stoppable;  // the wait goes in slices, for a stop request that never comes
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
  std::stop_source never_asked;
  const std::stop_token stop = c.stoppable ? never_asked.get_token() : std::stop_token();
  // Silence waits out its time; everything else is there well before it.
  const int timeout_ms = c.wait == TcpSocket::Wait::kTimedOut ? 300 : 10000;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(socket_.wait_readable(timeout_ms, stop), c.wait);
  if (c.wait == TcpSocket::Wait::kTimedOut) {
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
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
        // name, the peer, stoppable, the wait, what a read then gives
        WaitCase{"Silence", PeerDoes::kNothing, false, TcpSocket::Wait::kTimedOut, 0},
        WaitCase{"SilenceStoppable", PeerDoes::kNothing, true, TcpSocket::Wait::kTimedOut, 0},
        WaitCase{"Data", PeerDoes::kSends, false, TcpSocket::Wait::kReady, 1},
        WaitCase{"DataStoppable", PeerDoes::kSends, true, TcpSocket::Wait::kReady, 1},
        WaitCase{"OrderlyEnd", PeerDoes::kEnds, true, TcpSocket::Wait::kReady, 0},
        WaitCase{"Reset", PeerDoes::kResets, true, TcpSocket::Wait::kReady, -1}),
    testing_support::CaseName());

using SocketTest = ConnectedSocket;

TEST_F(SocketTest, EveryWaitOnAClosedSocketFailsAtOnce) {
  socket_.close();
  EXPECT_EQ(socket_.wait_readable(10000), TcpSocket::Wait::kFailed);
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
  std::stop_source never_asked;
  EXPECT_TRUE(socket_.send_all(message, 10000, never_asked.get_token()));
  socket_.close();  // the reader sees the end
  reader.join();
  EXPECT_EQ(received.load(), static_cast<long>(message.size()));
}

TEST_F(SocketTest, SendAllGivesUpAtItsTimeOutWhenThePeerNeverReads) {
  EXPECT_EQ(socket_.wait_writable(1000), TcpSocket::Wait::kReady);
  // Far more than both sides' buffers hold.
  const std::string message(64 << 20, 'x');
  std::stop_source never_asked;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket_.send_all(message, 300, never_asked.get_token()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

// Every wait of the socket, under way when the stop request comes: it ends soon after,
// long before its time-out, with the time-out's result.
struct StopCase {
  const char* name;
  // Runs the wait with a 10 s time-out; true when it ended as its time-out would.
  std::function<bool(TcpSocket& socket, const std::stop_token& stop)> wait;
};

class SocketStopTest : public ConnectedSocket, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SocketStopTest, AStopRequestEndsTheWaitPromptlyAsItsTimeOutWould) {
  testing_support::StopSoon stop;
  EXPECT_TRUE(GetParam().wait(socket_, stop.token()));
  EXPECT_GE(stop.elapsed(), testing_support::kStopAfter);
  EXPECT_LT(stop.elapsed(), testing_support::kStoppedWithin);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SocketStopTest,
    ::testing::Values(
        StopCase{"read",
                 [](TcpSocket& socket, const std::stop_token& stop) {
                   return socket.wait_readable(10000, stop) == TcpSocket::Wait::kTimedOut;
                 }},
        StopCase{"send to a peer that never reads",
                 [](TcpSocket& socket, const std::stop_token& stop) {
                   return !socket.send_all(std::string(64 << 20, 'x'), 10000, stop);
                 }},
        StopCase{"name lookup",
                 [](TcpSocket&, const std::stop_token& stop) {
                   // A name server that answers only once the wait is over.
                   auto answer = std::make_shared<std::atomic<bool>>(false);
                   const bool ended = !resolve_ipv4("stuck.example", 10000, stop,
                                                    [answer](const std::string&) {
                                                      while (!*answer) {
                                                        std::this_thread::sleep_for(
                                                            std::chrono::milliseconds(5));
                                                      }
                                                      return std::optional<std::uint32_t>();
                                                    });
                   *answer = true;
                   return ended;
                 }}),
    testing_support::CaseName());

TEST(SocketConnectTest, ARefusedConnectFails) {
  int port = 0;
  const int listener = peer::listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  peer::close_socket(listener);  // nobody listens there now
  TcpSocket socket;
  ASSERT_TRUE(socket.create());
  std::stop_source never_asked;
  EXPECT_FALSE(socket.connect_to("127.0.0.1", port, 10000, never_asked.get_token()));
  EXPECT_FALSE(socket.connect_to("127.0.0.1", 70000, 1000));  // no such port
}

}  // namespace
}  // namespace brimlow
