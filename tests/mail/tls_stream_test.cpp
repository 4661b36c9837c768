// The TLS stream's waits against an OpenSSL server on 127.0.0.1 that the test drives step
// by step: a read that has to write first while the send buffer is full waits for room to
// write, not for data. (OpenSSL answers a TLS 1.3 key update at the next write; the read
// itself writes when the server asks for a new handshake, which TLS 1.2 allows.)

#include "mail/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/mail/throwaway_ca.h"

namespace brimlow {
namespace {

using namespace std::chrono_literals;
using testing_support::ThrowawayCa;

struct CloseDescriptor {
  void operator()(const int* descriptor) const {
    ::close(*descriptor);
    delete descriptor;
  }
};
using Descriptor = std::unique_ptr<int, CloseDescriptor>;

struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct FreeSslContext {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

TEST(TlsStreamTest, AReadThatMustWriteFirstWaitsForRoomToWriteAndThenGoesOn) {
  const ThrowawayCa& ca = ThrowawayCa::for_this_process();
  ASSERT_TRUE(ca.ready());
  const ThrowawayCa::Server certificate = ca.localhost();

  Descriptor listener(new int(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A small fixed receive buffer on the server (the accepted socket inherits it): the
  // client's data backs up quickly and stays backed up.
  const int small = 8192;
  ::setsockopt(*listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(::bind(*listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(*listener, 1), 0);
  ASSERT_EQ(::getsockname(*listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  TcpSocket client;
  ASSERT_TRUE(client.create());
  ASSERT_TRUE(client.connect_to("127.0.0.1", ntohs(address.sin_port), 2000));
  Descriptor server_socket(new int(::accept4(*listener, nullptr, nullptr, SOCK_CLOEXEC)));
  ASSERT_GE(*server_socket, 0);

  // TLS 1.2, where the server may ask for a new handshake at any time.
  std::unique_ptr<SSL_CTX, FreeSslContext> context(SSL_CTX_new(TLS_server_method()));
  ASSERT_TRUE(context);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  ASSERT_EQ(SSL_CTX_use_certificate_chain_file(context.get(), certificate.certificate.c_str()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), certificate.key.c_str(), SSL_FILETYPE_PEM),
            1);
  std::unique_ptr<SSL, FreeSsl> server(SSL_new(context.get()));
  ASSERT_TRUE(server);
  SSL_set_fd(server.get(), *server_socket);
  std::atomic<int> accepted{0};
  std::thread handshake([&] { accepted = SSL_accept(server.get()); });
  TlsStream tls;
  Text failure;
  const bool started = tls.start(client, "localhost", ca.ca_file(), 2000, 5000, {}, failure);
  handshake.join();
  ASSERT_TRUE(started) << failure;
  ASSERT_EQ(accepted, 1);

  // The server stops reading; bytes sent past TLS fill the client's send buffer (the
  // server never parses them). The kernel may still make room as it settles: filled again
  // until pauses free nothing.
  const std::string filler(512, 'x');
  int quiet_rounds = 0;
  for (int round = 0; quiet_rounds < 3 && round < 200; ++round) {
    bool sent = false;
    while (::send(client.native_handle(), filler.data(), filler.size(),
                  MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
      sent = true;
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    std::this_thread::sleep_for(50ms);
    const bool full = !sent && client.wait_writable(0) == TcpSocket::Wait::kTimedOut;
    quiet_rounds = full ? quiet_rounds + 1 : 0;
  }
  ASSERT_EQ(client.wait_writable(0), TcpSocket::Wait::kTimedOut) << "the send buffer is not full";

  // The server asks for a new handshake (it does not wait for it), then sends a reply.
  ASSERT_EQ(::fcntl(*server_socket, F_SETFL, ::fcntl(*server_socket, F_GETFL) | O_NONBLOCK), 0);
  ASSERT_EQ(SSL_renegotiate(server.get()), 1);
  ASSERT_EQ(SSL_do_handshake(server.get()), 1);
  const std::string reply = "250 ok\r\n";
  ASSERT_EQ(SSL_write(server.get(), reply.data(), static_cast<int>(reply.size())),
            static_cast<int>(reply.size()));

  // The client's read meets the request first and must send its hello: no room, not even
  // for one byte more.
  Text received;
  ASSERT_EQ(client.wait_readable(2000), TcpSocket::Wait::kReady);
  while (::send(client.native_handle(), "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
  ASSERT_EQ(tls.read_some(client, received), -2) << "the read did not stop on its write";
  ASSERT_TRUE(received.empty());

  // Data is waiting on the socket, but the read cannot go on before its write can: the
  // wait must not call that ready (a caller would spin on it).
  EXPECT_EQ(tls.wait_readable(client, 300), TcpSocket::Wait::kTimedOut);

  // The server reads again: there is room, the answer goes out, and the reply comes in.
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char chunk[65536];
    while (!stop) {
      if (::recv(*server_socket, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (received.empty() && std::chrono::steady_clock::now() < give_up) {
    if (tls.wait_readable(client, 2000, {}) != TcpSocket::Wait::kReady) break;
    if (tls.read_some(client, received) == -1) break;
  }
  stop = true;
  drain.join();
  EXPECT_EQ(received, reply);
}

}  // namespace
}  // namespace brimlow
