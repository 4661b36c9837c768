#include "mail/smtp_client.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_ops.h"
#include "mail/smtp_encoding.h"
#include "mail/smtp_message.h"
#include "mail/smtp_reply.h"
#include "platform/local_clock.h"

namespace brimlow {
namespace {

constexpr int kDefaultTimeoutMs = 2000;
// A reply may take this many reply time-outs in all, however steadily its bytes trickle
// in, and may grow to this size: a server that drips or streams without end fails the
// wait instead of holding the window thread (and memory) for ever.
constexpr int kReplyTimeOutsInAll = 5;
constexpr std::size_t kReplySizeLimit = 1 << 20;

// Spaces and control characters: what separates the words of an EHLO line.
bool is_blank_or_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

// A domain name as RFC 5321 takes it in EHLO: labels of 1 to 63 ASCII letters, digits and
// hyphens, neither first nor last a hyphen, at most 253 bytes in all.
bool is_greeting_domain(const Text& name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      const std::size_t length = i - label_start;
      if (length == 0 || length > 63 || name[label_start] == '-' || name[i - 1] == '-') {
        return false;
      }
      label_start = i + 1;
      continue;
    }
    const char c = name[i];
    const bool letter_digit_hyphen = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '-';
    if (!letter_digit_hyphen) return false;
  }
  return true;
}

// What EHLO and HELO name this machine by. A computer name in the local code page (a
// Chinese Windows machine's "张三-PC"), with other characters or too long is no domain
// name, and strict relays answer it with 501: the address literal of this end of the
// connection stands in for it.
Text greeting_name(const SmtpConnection& connection) {
  const Text host_name = connection.test_host_name ? *connection.test_host_name
                                                   : local_host_name();
  if (is_greeting_domain(host_name)) return host_name;
  // Only a socket that lost its connection has no address; the loopback literal keeps the
  // greeting's syntax for the failure that follows.
  const std::optional<std::uint32_t> address = connection.socket.local_ipv4();
  if (!address) return "[127.0.0.1]";
  // Network byte order: the first byte in memory is the first number.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&*address);
  return "[" + std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]) + "]";
}

// Sets the connection's reply lines and last error text from a complete reply.
void store_reply_lines(SmtpConnection& connection, const Text& data) {
  split_reply_lines(data, connection.reply_keywords, connection.reply_parameters,
                    connection.last_error);
}

// The exchange goes over the TLS session once there is one, else over the socket.
bool transport_send(SmtpConnection& connection, std::string_view data, int timeout_ms,
                    const std::stop_token& stop) {
  return connection.tls.is_active()
             ? connection.tls.send_all(connection.socket, data, timeout_ms, stop)
             : connection.socket.send_all(data, timeout_ms, stop);
}

TcpSocket::Wait transport_wait(SmtpConnection& connection, int timeout_ms,
                               const std::stop_token& stop) {
  return connection.tls.is_active() ? connection.tls.wait_readable(connection.socket, timeout_ms, stop)
                                    : connection.socket.wait_readable(timeout_ms, stop);
}

long transport_read(SmtpConnection& connection, Text& data) {
  return connection.tls.is_active() ? connection.tls.read_some(connection.socket, data)
                                    : connection.socket.read_some(data);
}

// The session first: it must never outlive the socket it works on.
void drop_connection(SmtpConnection& connection) {
  connection.tls.end();
  connection.socket.close();
}

// `shown` stands for the line in the trace (login data, the message); empty: the line
// itself without its CR LF.
bool send_line(SmtpConnection& connection, std::string_view text, std::string_view shown = {}) {
  if (connection.trace) {
    const std::string_view line = text.substr(0, text.size() - std::min<std::size_t>(2, text.size()));
    connection.trace({SmtpTraceEvent::Kind::kSent, Text(shown.empty() ? line : shown)});
  }
  if (transport_send(connection, text, connection.reply_timeout_ms, connection.stop)) return true;
  connection.last_error = "network error: the command could not be sent";
  return false;
}

void trace_tls(SmtpConnection& connection, const Text& text, int code) {
  if (connection.trace) connection.trace({SmtpTraceEvent::Kind::kTls, text, code});
}

// The handshake over the connected socket. A failure drops the connection at once: no
// QUIT, nothing at all goes out in plain text any more.
bool start_tls(SmtpConnection& connection, const Text& host) {
  Text failure;
  if (!connection.tls.start(connection.socket, host, connection.test_ca_file,
                            connection.reply_timeout_ms,
                            kReplyTimeOutsInAll * connection.reply_timeout_ms, connection.stop,
                            failure)) {
    connection.last_error = failure;
    trace_tls(connection, failure, -1);
    drop_connection(connection);
    return false;
  }
  trace_tls(connection, connection.tls.description(), 0);
  return true;
}

// 0-based index of the first reply line whose keyword is `keyword` (ASCII case ignored).
int find_reply_keyword(const SmtpConnection& connection, std::string_view keyword) {
  for (std::size_t i = 0; i < connection.reply_keywords.size(); ++i) {
    if (equals_ignore_case_ascii(connection.reply_keywords[i], keyword)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Whether `word` is one of the words of `text`, separated by spaces or control characters.
bool has_word(std::string_view text, std::string_view word) {
  std::size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && is_blank_or_control(text[position])) ++position;
    std::size_t end = position;
    while (end < text.size() && !is_blank_or_control(text[end])) ++end;
    if (end > position && equals_ignore_case_ascii(text.substr(position, end - position), word)) {
      return true;
    }
    position = end;
  }
  return false;
}

// One line of a login: what goes out, and what the trace shows instead (empty: the line).
struct LoginStep {
  Text line;
  std::string_view shown;
};

// A login answer is one line whatever its length (RFC 4954): wrapped like the body, the
// relay would read its second line as a command, and a long password would never log in.
Text login_answer(std::string_view bytes) { return base64_encode(bytes) + "\r\n"; }

// Sends each step and expects 334 before the next one; after the last step any reply is
// read. Logged in exactly when the last code read is 235.
bool run_authentication(SmtpConnection& connection, std::initializer_list<LoginStep> steps) {
  std::size_t index = 0;
  for (const LoginStep& step : steps) {
    if (!send_line(connection, step.line, step.shown)) return false;
    const bool last = ++index == steps.size();
    if (!smtp_read_reply(connection, last ? 0 : 334)) {
      return connection.last_reply_code == 235;
    }
  }
  return connection.last_reply_code == 235;
}

// EHLO and, when offered and possible, AUTH LOGIN or PLAIN. False only when the login
// (or sending EHLO) failed; `ehlo_accepted` tells whether HELO is still needed.
bool log_in(SmtpConnection& connection, const Text& host_name, const Text& user,
            const Text& password, bool& ehlo_accepted) {
  ehlo_accepted = false;
  if (user.empty() || password.empty()) return true;
  if (!send_line(connection, "EHLO " + host_name + "\r\n")) return false;
  if (!smtp_read_reply(connection, 250)) return true;
  ehlo_accepted = true;

  bool login = false;
  const int auth_line = find_reply_keyword(connection, "AUTH");
  if (auth_line < 0) {
    if (find_reply_keyword(connection, "AUTH=LOGIN") < 0) return true;
    login = true;
  } else {
    login = has_word(connection.reply_parameters[auth_line], "LOGIN");
    if (!login && !has_word(connection.reply_parameters[auth_line], "PLAIN")) return true;
  }

  if (login) {
    return run_authentication(connection, {{"AUTH LOGIN\r\n", {}},
                                           {login_answer(user), "[user name, not shown]"},
                                           {login_answer(password), "[password, not shown]"}});
  }
  Text plain;
  plain += '\0';
  plain += user;
  plain += '\0';
  plain += password;
  return run_authentication(connection,
                            {{"AUTH PLAIN\r\n", {}},
                             {login_answer(plain), "[user name and password, not shown]"}});
}

// With STARTTLS: EHLO, STARTTLS and the handshake. A server that does not offer it, or
// answers anything but 220, gets QUIT and no login: the password never goes out in plain.
bool switch_to_tls(SmtpConnection& connection, const Text& host, const Text& host_name) {
  if (!send_line(connection, "EHLO " + host_name + "\r\n") || !smtp_read_reply(connection, 250)) {
    smtp_close(connection);
    return false;
  }
  if (find_reply_keyword(connection, "STARTTLS") < 0) {
    trace_tls(connection, "the server does not offer STARTTLS", -1);
    smtp_close(connection);
    connection.last_error = "the server does not offer STARTTLS";
    return false;
  }
  if (!send_line(connection, "STARTTLS\r\n") || !smtp_read_reply(connection, 220)) {
    const Text refusal = connection.last_error;
    smtp_close(connection);
    connection.last_error = refusal;
    return false;
  }
  // No QUIT goes into an unfinished handshake, whoever ends the connection meanwhile.
  connection.connected = false;
  if (!start_tls(connection, host)) return false;
  connection.connected = true;
  return true;
}

}  // namespace

SmtpConnection::~SmtpConnection() { smtp_close_at_exit(*this); }

namespace {

bool receive_reply(SmtpConnection& connection, int expected_code) {
  connection.last_reply_code = -1;
  connection.reply_keywords.clear();
  connection.reply_parameters.clear();
  connection.last_error.clear();

  Text data;
  int code = -1;
  const std::int64_t started = tick_count_ms();
  std::int64_t idle_since = started;
  for (;;) {
    const std::int64_t now = tick_count_ms();
    const std::int64_t silent = now - idle_since;
    // A stop request gives up as the time-out of silence does.
    if (silent > connection.reply_timeout_ms || connection.stop.stop_requested()) {
      connection.last_error = "time-out: the server's reply did not come";
      return false;
    }
    if (now - started > std::int64_t{kReplyTimeOutsInAll} * connection.reply_timeout_ms ||
        data.size() > kReplySizeLimit) {
      connection.last_error = "time-out: the server's reply does not end";
      return false;
    }
    // Wait for data instead of sleeping: an answering server costs no idle time.
    const std::int64_t wait_ms = connection.reply_timeout_ms - silent + 1;
    const auto wait = transport_wait(
        connection,
        static_cast<int>(std::min<std::int64_t>(wait_ms, std::numeric_limits<int>::max())),
        connection.stop);
    if (wait == TcpSocket::Wait::kFailed) {
      connection.last_error = "network error: the connection cannot be read";
      return false;
    }
    if (wait == TcpSocket::Wait::kTimedOut) continue;
    const long got = transport_read(connection, data);
    if (got == -2) continue;
    if (got < 0) {
      connection.last_error = "network error: the connection cannot be read";
      return false;
    }
    if (got == 0) {
      // Nothing more can arrive: the same failure a silent server meets at the time-out.
      connection.last_error = "time-out: the server closed the connection";
      return false;
    }
    idle_since = tick_count_ms();
    if (reply_is_complete(data, code)) break;
  }

  connection.last_reply_code = code;
  store_reply_lines(connection, data);
  return code == expected_code;
}

}  // namespace

bool smtp_read_reply(SmtpConnection& connection, int expected_code) {
  const bool expected = receive_reply(connection, expected_code);
  if (connection.trace) {
    connection.trace(
        {SmtpTraceEvent::Kind::kReply, connection.last_error, connection.last_reply_code});
  }
  return expected;
}

bool smtp_close(SmtpConnection& connection) {
  bool closed_cleanly = false;
  if (connection.connected) {
    send_line(connection, "QUIT\r\n");
    closed_cleanly = smtp_read_reply(connection, 221);
    connection.connected = false;
  }
  drop_connection(connection);
  return closed_cleanly;
}

bool smtp_close_at_exit(SmtpConnection& connection) {
  // The program is ending: these waits take no stop token (a stop has been asked for
  // already), only their own short bound.
  bool closed_cleanly = false;
  if (connection.connected) {
    // The reply matters only to a relay that wants a clean end; a silent one is dropped.
    const std::int64_t give_up = tick_count_ms() + kExitQuitWaitMs;
    if (transport_send(connection, "QUIT\r\n", kExitQuitWaitMs, {})) {
      Text reply;
      int code = -1;
      for (std::int64_t left = give_up - tick_count_ms(); left > 0;
           left = give_up - tick_count_ms()) {
        if (transport_wait(connection, static_cast<int>(left), {}) !=
            TcpSocket::Wait::kReady) {
          break;
        }
        const long got = transport_read(connection, reply);
        if (got == -2) continue;
        if (got <= 0) break;
        if (reply_is_complete(reply, code)) {
          closed_cleanly = code == 221;
          break;
        }
      }
    }
    connection.connected = false;
  }
  drop_connection(connection);
  return closed_cleanly;
}

bool smtp_connect(SmtpConnection& connection, const Text& host, int port, const Text& user,
                  const Text& password, int timeout_ms) {
  if (connection.connected) smtp_close(connection);
  if (host.empty()) return false;
  connection.reply_timeout_ms = timeout_ms > 0 ? timeout_ms : kDefaultTimeoutMs;
  connection.tls.end();
  if (!connection.socket.create()) return false;
  if (!connection.socket.connect_to(host, port, connection.reply_timeout_ms, connection.stop)) {
    connection.socket.close();
    return false;
  }
  if (connection.tls_mode == SmtpTlsMode::kTls && !start_tls(connection, host)) {
    return false;
  }
  connection.connected = true;
  if (!smtp_read_reply(connection, 220)) {
    smtp_close(connection);
    return false;
  }

  const Text host_name = greeting_name(connection);
  if (connection.tls_mode == SmtpTlsMode::kStartTls &&
      !switch_to_tls(connection, host, host_name)) {
    return false;
  }
  bool ehlo_accepted = false;
  if (!log_in(connection, host_name, user, password, ehlo_accepted)) {
    smtp_close(connection);
    return false;
  }
  if (ehlo_accepted) return true;
  if (!send_line(connection, "HELO " + host_name + "\r\n") ||
      !smtp_read_reply(connection, 250)) {
    smtp_close(connection);
    return false;
  }
  return true;
}

Text smtp_send_mail(SmtpConnection& connection, const Text& subject, const Text& body,
                    const Text& to, const Text& cc, const Text& bcc, const Text& from,
                    const Text& reply_to) {
  MailMessage message;
  message.subject = subject;
  message.body = body;
  if (!parse_mail_address_list(to, message.to) || !parse_mail_address_list(cc, message.cc) ||
      !parse_mail_address_list(bcc, message.bcc)) {
    return "malformed recipient address";
  }
  MailAddress entry;
  if (!parse_mail_address(from, entry)) return "malformed sender address";
  if (!entry.address.empty()) message.from = entry;
  entry = {};
  if (!parse_mail_address(reply_to.empty() ? from : reply_to, entry)) {
    return "malformed reply address";
  }
  if (!entry.address.empty()) message.reply_to = entry;

  if (!connection.connected) return "not connected to a mail server";
  if (message.to.empty() && message.cc.empty() && message.bcc.empty()) {
    return "the message has no recipient";
  }

  if (!send_line(connection, "MAIL FROM:<" + message.from.address + ">\r\n")) {
    return connection.last_error;
  }
  bool accepted = smtp_read_reply(connection, 250);
  for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
    for (const MailAddress& recipient : *list) {
      if (!accepted) break;
      accepted = send_line(connection, "RCPT TO:<" + recipient.address + ">\r\n") &&
                 smtp_read_reply(connection, 250);
    }
  }
  accepted = accepted && send_line(connection, "DATA\r\n") && smtp_read_reply(connection, 354);
  if (accepted) {
    // Header, body and the closing dot go out as one write: the same bytes, and the
    // peer never waits for a tail the network stack holds back.
    const Text content = build_message_header(message, mail_date_now()) +
                         base64_lines(message.body) + "\r\n.\r\n";
    const Text shown = "[message: " + std::to_string(content.size()) + " bytes, ending with .]";
    accepted = send_line(connection, content, shown) && smtp_read_reply(connection, 250);
  }
  if (accepted) return {};

  // Leave the server ready for the next message, but report why this one failed.
  const int failed_code = connection.last_reply_code;
  const Text failure = connection.last_error;
  if (send_line(connection, "RSET\r\n")) smtp_read_reply(connection, 0);
  connection.last_reply_code = failed_code;
  connection.last_error = failure;
  return failure.empty() ? Text("the server did not accept the message") : failure;
}

}  // namespace brimlow
