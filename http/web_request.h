#pragma once
// One complete HTTP or HTTPS exchange, synchronously, from an address to a body text.
// Every call opens its own connection and keeps nothing afterwards. Failures come back as
// the numbered failure texts in `status_out`; the call never throws and never shows anything.
//
// Bounds: connecting (name, TCP, TLS) and every silence while sending or waiting for and
// reading the response are each limited to the time-out t; the whole call, redirects
// included, to 4 t; the body read to 64 MiB. A stop request (`stop`) ends the wait at
// once. A name lookup still running when the call ends is left to finish on its own
// thread, never waited for.
//
// Verdicts: a body read that ends early, whether the peer closed or fell silent or the
// cap or the 4 t deadline cut it, is a failed read ("713"), and the status text of the
// response header replaces it once that header is in: the status line decides. A call
// that never got a complete response header keeps its failure code: on the first hop
// "711" when the request could not be sent, "712" when no response came; once a first
// response is in, a redirect hop that fails in any way is "712" (redirects are followed
// within the receive step).
//
// HTTPS verifies the certificate chain against the system's store and the host name. It
// does not check revocation, with or without cookies: libcurl over OpenSSL has no
// best-effort check, and demanding a stapled status would fail every server that staples
// none.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/text.h"

namespace brimlow {

// The certificate a site presented for a check (its own, never a root), read from the
// certificate itself during the check's handshake.
struct PeerCertificate {
  std::string host;                  // the host it was presented for (the hop's host)
  std::int64_t not_before_utc = 0;   // seconds since 1970-01-01 00:00 UTC
  std::int64_t not_after_utc = 0;
  std::string sha256_hex;            // fingerprint of the DER bytes: tells a renewal apart
};

// What a check learned beyond its status text.
struct CheckDetails {
  // The request never reached a peer: the name lookup or the TCP connect failed (or timed
  // out). A TLS failure, a refused request or a silent server all reached one. Through a
  // proxy: the proxy could not be reached, or it never opened the tunnel. Failures before
  // the network (a malformed address or header) reached none either but are not counted.
  bool peer_unreached = false;
  // HTTPS: the server certificate of every hop whose connection was set up, in the order
  // of the hops (a redirect from https://a to https://b gives a's, then b's), each read
  // during that hop's own handshake (each check makes its own connections and resumes no
  // TLS session). Nothing for plain HTTP hops, nor for a hop whose handshake failed or
  // whose chain or name was refused; a later hop's failure keeps the earlier hops'.
  std::vector<PeerCertificate> certificates;
};

struct WebRequestArgs {
  Text url;                          // 1  http:// or https:// address
  int method_index = 0;              // 2  index into the method table; outside 0..7 sends GET
  Text request_body;                 // 3  sent unchanged, with any method
  Text* cookies_in = nullptr;        // 4  in and out (nullptr = omitted = empty)
  Text* cookies_out = nullptr;       // 5
  Text extra_headers;                // 6  the caller's own lines, separated by CR LF
  Text* headers_out = nullptr;       // 7  raw header text of the final response
  bool no_redirect = false;          // 8
  Text server_user;                  // 9
  Text server_password;              // 10
  Text proxy;                        // 11 host:port; empty = no proxy
  Text proxy_user;                   // 12
  Text proxy_password;               // 13
  int timeout_seconds = 0;           // 14 per phase; below 1 means 30
  Text* location_out = nullptr;      // 15
  Text* status_out = nullptr;        // 16 "200 OK" or a numbered failure text
  Bytes* body_bytes_out = nullptr;   // 17 the raw body exactly as received
  bool auto_merge_cookies = true;    // 18
  // A stop request ends the call within a few milliseconds, its outputs as the phase it
  // reached would leave them on a time-out.
  std::stop_token stop;
  // For a caller that needs the status only: body bytes count against the cap but are not
  // kept, `body_bytes_out` is not written, the result is empty and no charset step runs.
  bool discard_body = false;
  CheckDetails* details_out = nullptr;  // filled when given; never changes the verdict

  // Test-only: a PEM file of extra certificate authorities to trust in place of the
  // system's store, so the tests can talk TLS to a local server with a throwaway CA.
  // The program never sets it.
  Text test_ca_file;
};

// Returns the body text; outputs the call does not reach keep the caller's value.
Text web_request(const WebRequestArgs& args);

// The transfer library's process-wide set-up, done once at start before any request and
// undone when the owner goes away. Without one the first request sets the library up itself.
class TransferLibrary {
 public:
  TransferLibrary();
  ~TransferLibrary();
  TransferLibrary(const TransferLibrary&) = delete;
  TransferLibrary& operator=(const TransferLibrary&) = delete;

  // False when the library could not set itself up (requests then fail as before).
  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

}  // namespace brimlow
