/*
 * Runs a loopback SMTP server on its own thread, which answers a client under test from a fixed
 * list of replies and records everything it receives. The constructor opens the listener and
 * starts run(). run() polls in short slices, accepts one connection at a time and hands it to
 * serve(). serve() cuts the incoming bytes into command lines at CR LF, or during DATA into the
 * whole message up to "\r\n.\r\n", records each entry and sends the reply that next_reply() picks.
 * Marker characters in a reply make it pause, drip, flood, echo, hang up or reset. PeerConnection
 * hides whether bytes travel in plain text or through OpenSSL. The only state shared with the test
 * thread is lines_, guarded by mutex_ and announced through changed_.
 */
#include "tests/mail/scripted_smtp_peer.h"

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/tls_trust.h"
#include "tests/support/loopback_sockets.h"

namespace brimlow::testing_support {
namespace {

// Bounds each wait in run() and serve() before stop_ is checked again, so the destructor's join
// does not hang on an idle peer.
constexpr int kPollSliceMs = 20;
// A client that stalls inside a TLS handshake cannot hold the peer's thread longer.
constexpr int kTlsStallSeconds = 5;

// A time-out and a poll error both count as "nothing to read yet", and the caller simply loops.
bool readable(int descriptor) { return wait_readable_for(descriptor, kPollSliceMs) > 0; }

// Deleters for unique_ptr, so the SSL object and its context are released on every early return
// from start_tls.
struct FreeSsl {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct FreeSslContext {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// One accepted connection, plain or (after start_tls) through TLS.
class PeerConnection {
 public:
  // The descriptor is not owned here. serve() returns without closing it, and run() closes it.
  explicit PeerConnection(int descriptor) : descriptor_(descriptor) {}

  bool readable() const {
    // Bytes that OpenSSL has already decrypted into its own buffer are invisible to a poll on the
    // socket. Without this check, a line that arrived in the same TLS record as an earlier one
    // would never be read.
    if (ssl_ && SSL_pending(ssl_.get()) > 0) return true;
    return brimlow::testing_support::readable(descriptor_);
  }

  long receive(char* buffer, std::size_t size) {
    // SSL_read also returns 0 or less on close or error, so serve's got <= 0 test ends the
    // connection the same way in both modes.
    if (ssl_) return SSL_read(ssl_.get(), buffer, static_cast<int>(size));
    return receive_some(descriptor_, buffer, size);
  }

  bool send_text(const std::string& text) {
    // Each send may take only part of the text, so it loops until everything is out. The first
    // failed send returns false with the rest unsent.
    std::size_t sent = 0;
    while (sent < text.size()) {
      const long n = ssl_ ? SSL_write(ssl_.get(), text.data() + sent,
                                      static_cast<int>(text.size() - sent))
                          : send_some(descriptor_, text.data() + sent, text.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next close sends a reset instead of an orderly end.
  void reset_on_close() { testing_support::reset_on_close(descriptor_); }

  bool start_tls(const ScriptedSmtpPeer::Tls& tls) {
    // Bounds the blocking SSL_accept below, so a client that stalls inside the handshake frees the
    // peer's thread after kTlsStallSeconds.
    set_receive_timeout(descriptor_, kTlsStallSeconds);
    context_.reset(SSL_CTX_new(TLS_server_method()));
    // Whatever key a test hands it: only the client's policy is under test.
    if (context_) SSL_CTX_set_security_level(context_.get(), 0);
    // A missing or unreadable certificate or key returns false, which serve() records as
    // kTlsFailed.
    if (!context_ ||
        SSL_CTX_use_certificate_chain_file(context_.get(), tls.certificate_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), tls.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), descriptor_) != 1 || SSL_accept(ssl_.get()) != 1) {
      // The failed SSL object is dropped, so this connection never holds a handshake that did not
      // complete.
      ssl_.reset();
      return false;
    }
    return true;
  }

 private:
  int descriptor_;
  // context_ is declared before ssl_, so ssl_ is destroyed first and each SSL object is freed
  // before the context it was made from.
  std::unique_ptr<SSL_CTX, FreeSslContext> context_;
  std::unique_ptr<SSL, FreeSsl> ssl_;
};

}  // namespace

ScriptedSmtpPeer::ScriptedSmtpPeer(std::vector<std::string> script, bool repeat_script, Tls tls,
                                   int port)
    : script_(std::move(script)), repeat_script_(repeat_script), tls_(std::move(tls)) {
  // Before the thread: its first TLS context must not be the process's first OpenSSL call,
  // or OpenSSL reads the machine's configuration (a TLS cap is planted there under Wine)
  // for this peer and for the client under test alike.
  start_tls_library();
  // port() reports port_. With 0, the listener is expected to leave the free port it bound here,
  // as the header promises.
  port_ = port;
  listener_ = listen_on_loopback(port_);
  if (listener_ < 0) {
    // Throwing makes the test fail at construction instead of later, with a client connecting to
    // nothing.
    throw std::runtime_error("scripted SMTP peer: cannot listen on 127.0.0.1 port " +
                             std::to_string(port));
  }
  // The thread starts last, after every field that run() reads has been set.
  thread_ = std::thread([this] { run(); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() {
  // run(), serve() and the drip and flood loops all check this flag, so join returns within about
  // one poll slice or send.
  stop_ = true;
  // The thread is joined before the listener is closed, so it never polls a closed descriptor.
  thread_.join();
  close_socket(listener_);
}

std::vector<std::string> ScriptedSmtpPeer::lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller can read it while the peer keeps recording.
  return lines_;
}

std::vector<std::string> ScriptedSmtpPeer::wait_for_lines(std::size_t count,
                                                          int timeout_ms) const {
  std::unique_lock lock(mutex_);
  // The predicate protects against spurious wake-ups. On time-out it returns whatever has arrived,
  // so a test that compares with an expected list fails while showing the lines it actually got.
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return lines_.size() >= count; });
  return lines_;
}

void ScriptedSmtpPeer::record(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Notifies after the lock is released, so a woken waiter does not block on it at once.
  changed_.notify_all();
}

// Worked example with repeat_script and a script of three entries: after the third reply next_ is
// 3, so the next call goes back to 0 and the next connection is greeted again. Without
// repeat_script, that call instead gives kSilent, or 221 for QUIT.
std::string ScriptedSmtpPeer::next_reply(const std::string& line) {
  // With repeat_script, QUIT never uses up a script entry, so each connection's replies line up
  // with the start of the script.
  if (repeat_script_ && line == "QUIT") return "221 bye\r\n";
  if (next_ >= script_.size()) {
    // An empty script counts as used up even with repeat_script, so script_ is never indexed while
    // it is empty.
    if (!repeat_script_ || script_.empty()) return line == "QUIT" ? "221 bye\r\n" : kSilent;
    next_ = 0;
  }
  return script_[next_++];
}

void ScriptedSmtpPeer::run() {
  while (!stop_) {
    // No pending connection within the slice: loop round to check stop_ again.
    if (!readable(listener_)) continue;
    const int client = accept_connection(listener_);
    if (client < 0) continue;
    // Connections are served one after another. A second client waits in the listen queue until
    // the first one ends.
    serve(client);
    close_socket(client);
  }
}

// Answers one connection until the client closes it, the script hangs up, or the peer
// is stopped. Returns with the connection still to be closed by the caller.
void ScriptedSmtpPeer::serve(int client) {
  // Recorded before any reply, so lines() marks where each connection begins.
  record(kConnected);
  PeerConnection connection(client);
  // An empty certificate file means plain text for the whole connection.
  const bool tls = !tls_.certificate_file.empty();
  auto start_tls = [&] {
    const bool started = connection.start_tls(tls_);
    record(started ? kTlsStarted : kTlsFailed);
    return started;
  };
  // Implicit TLS handshakes before the greeting. If the handshake fails, the connection ends with
  // only kConnected and kTlsFailed recorded.
  if (tls && tls_.implicit && !start_tls()) return;
  bool in_data = false;
  std::string buffer;
  // Returns false when the connection must end. serve() then returns, and run() closes the
  // descriptor.
  auto answer = [&](const std::string& reply, const std::string& line) {
    if (reply == kHangUp) return false;
    if (reply == kReset) {
      connection.reset_on_close();
      return false;
    }
    // An echoed reply is never a 354, so it always leaves data mode.
    if (!reply.empty() && reply[0] == kEcho) {
      connection.send_text(reply.substr(1) + '"' + line + "\"\r\n");
      in_data = false;
      return true;
    }
    // These replies go on until a send fails or the peer is stopped, then always end the
    // connection.
    if (!reply.empty() && (reply[0] == kDrip || reply[0] == kFlood)) {
      const std::string piece = reply.substr(1);
      for (std::size_t i = 0; !stop_; ++i) {
        if (reply[0] == kFlood) {
          if (!connection.send_text(piece)) return false;
        } else {
          // Cycles through the piece one byte at a time: "220-" goes out as 2, 2, 0, -, 2, ...
          // with 20 ms between bytes.
          if (!connection.send_text(piece.substr(i % piece.size(), 1))) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      return false;
    }
    // Only the first kPause splits the reply. Any later one is sent as an ordinary byte.
    const std::size_t pause = reply.find(kPause);
    if (pause == std::string::npos) {
      connection.send_text(reply);
    } else {
      connection.send_text(reply.substr(0, pause));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      connection.send_text(reply.substr(pause + 1));
    }
    // A reply starting with 354 switches to message framing. Any other reply switches back to line
    // framing.
    in_data = reply.rfind("354", 0) == 0;
    return true;
  };
  // The greeting uses the first script entry. The empty line passed here can never be taken for
  // QUIT.
  if (!answer(next_reply(""), "")) return;
  while (!stop_) {
    // Nothing readable: loop round, so a stop request is seen within one slice.
    if (!connection.readable()) continue;
    char chunk[4096];
    const long got = connection.receive(chunk, sizeof chunk);
    // The client closed, a read failed, or a TLS read timed out: the connection ends.
    if (got <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(got));
    // Drains every complete entry in the buffer, so several pipelined commands each get their
    // reply, in order.
    for (;;) {
      std::string entry;
      if (in_data) {
        // In data mode the entry runs through the 5-byte terminator "\r\n.\r\n", and all of it is
        // recorded.
        const std::size_t end = buffer.find("\r\n.\r\n");
        if (end == std::string::npos) break;
        entry = buffer.substr(0, end + 5);
        buffer.erase(0, end + 5);
      } else {
        // A command line ends only at CR LF, so a bare LF stays inside the line. The CR LF itself
        // is not recorded.
        const std::size_t end = buffer.find("\r\n");
        if (end == std::string::npos) break;
        entry = buffer.substr(0, end);
        buffer.erase(0, end + 2);
      }
      // The reply is chosen before recording, because STARTTLS only upgrades the connection when
      // that reply begins with 220.
      const std::string reply = next_reply(entry);
      const bool starts_tls = tls && !tls_.implicit && entry == "STARTTLS" &&
                              reply.rfind("220", 0) == 0;
      // Recorded before answering, so the line is visible even when the reply hangs up, resets or
      // never stops sending.
      record(entry);
      if (!answer(reply, entry)) return;
      if (starts_tls) {
        // Whatever came with the command in plain text is dropped, as RFC 3207 asks.
        buffer.clear();
        // The handshake starts only after the 220 has gone out in plain text.
        if (!start_tls()) return;
      }
    }
  }
}

}  // namespace brimlow::testing_support
