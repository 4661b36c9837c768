#pragma once
// A small SMTP client (RFC 5321, AUTH LOGIN or PLAIN; plain text, STARTTLS or TLS from the
// first byte) that keeps one connection for the whole process: smtp_connect opens, greets
// and logs in, smtp_send_mail sends one base64 text/plain message over it, smtp_close ends
// it with QUIT.
// Calls run on the calling thread; every wait is bounded by the reply time-out and ends
// early, as at that time-out, when the connection's stop token is asked to stop.

#include <functional>
#include <optional>
#include <stop_token>

#include "base/text.h"
#include "mail/smtp_tls_mode.h"
#include "mail/tls_stream.h"
#include "platform/socket.h"

namespace brimlow {

// One step of the exchange, for a tool that shows it as it goes.
struct SmtpTraceEvent {
  enum class Kind {
    kSent,   // a command line without its CR LF; login data and message content are
             // replaced by a description in square brackets
    kReply,  // a reply's code (-1: none came) and its last line, or why it failed
    kTls,    // the TLS handshake: what was agreed, or why it failed
  };
  Kind kind;
  Text text;
  int code = -1;
};
using SmtpTrace = std::function<void(const SmtpTraceEvent&)>;

// One per process. Ending it runs smtp_close_at_exit on a connection still open.
class SmtpConnection {
 public:
  SmtpConnection() = default;
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  TcpSocket socket;
  // The TLS session over the socket, while there is one.
  TlsStream tls;
  // How the exchange is protected; with TLS, a failed handshake or a refused STARTTLS
  // ends smtp_connect without any login, and it never goes on in plain text.
  SmtpTlsMode tls_mode = SmtpTlsMode::kOff;
  // Tests only: a CA file trusted besides the system's store. The program never sets it.
  Text test_ca_file;
  // Tests only: the machine's name the greeting starts from instead of the system's.
  std::optional<Text> test_host_name;
  // Told of every line sent, every reply and the handshake; may be empty.
  SmtpTrace trace;
  // A stop request ends the wait under way (connect, send, reply) within a few tens of
  // milliseconds, and every later one at once, as their time-outs would. Empty: never.
  std::stop_token stop;
  bool connected = false;  // from the TCP connection until smtp_close
  int reply_timeout_ms = 2000;
  int last_reply_code = -1;  // -1 while no complete reply has been read
  Text last_error;           // the latest failure, or the latest reply's last line
  // One pair per line of the latest reply: the word after the code, and the rest.
  TextArray reply_keywords;
  TextArray reply_parameters;
};

// Ends any open connection (QUIT), connects to host:port, reads the 220 greeting, greets
// with EHLO (logging in when the server offers LOGIN or PLAIN and a user and password are
// given) or HELO. The greeting names the machine by its host name when that is a domain
// name (ASCII letters, digits and hyphens in dot-separated labels), else by the address
// literal of this end of the connection, such as "[192.0.2.7]". True when ready for smtp_send_mail; otherwise the socket is closed.
// With TLS (the connection's tls_mode) the certificate must name `host`; kTls runs the
// handshake before the greeting, kStartTls after EHLO and STARTTLS, and EHLO is sent again
// inside TLS before the login.
// `timeout_ms` bounds the TCP connect and each reply wait (silence since the last byte);
// a value below 1 means the default 2000 ms.
bool smtp_connect(SmtpConnection& connection, const Text& host, int port = 25,
                  const Text& user = {}, const Text& password = {}, int timeout_ms = 2000);

// Sends one message. to, cc and bcc are lists cut at "," and ";"; each entry is "address"
// or "name <address>". Empty result when the server accepted the message, else a failure
// description (for a refused reply, the server's last reply line without its code).
// reply_to empty means: the from argument. The connection stays open either way.
Text smtp_send_mail(SmtpConnection& connection, const Text& subject, const Text& body,
                    const Text& to, const Text& cc = {}, const Text& bcc = {},
                    const Text& from = {}, const Text& reply_to = {});

// If connected: QUIT and wait for its reply. Always closes the socket. True on 221.
bool smtp_close(SmtpConnection& connection);

// smtp_close for the process exit: its waits ignore the stop token (the stop is what asks
// for it), and the QUIT and its reply get at most kExitQuitWaitMs in all, so a silent relay cannot hold
// up the end of the program (long enough for a relay across the internet to answer). True
// on 221.
inline constexpr int kExitQuitWaitMs = 200;
bool smtp_close_at_exit(SmtpConnection& connection);

// Reads one complete reply into the connection's reply state; true when its code is
// `expected_code`. Pass 0 to accept any reply and look at last_reply_code. Fails after
// the reply time-out of silence, at once when the server closes the connection, and when
// a reply trickles on past five reply time-outs or grows past 1 MiB.
bool smtp_read_reply(SmtpConnection& connection, int expected_code);

}  // namespace brimlow
