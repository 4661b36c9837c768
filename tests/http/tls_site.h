#pragma once
// An HTTPS site on 127.0.0.1 inside the test process (OpenSSL over the tests' loopback
// sockets, so the same under Wine): it presents the certificate it was last given, answers
// every request with 200 or a redirect, and counts its connections and handshakes.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/web_request.h"
#include "tests/http/test_authority.h"

struct ssl_ctx_st;

namespace brimlow::testing_support {

class TlsSite {
 public:
  // `redirect_to` non-empty: every request is answered "302 Found" with that Location.
  explicit TlsSite(const IssuedCertificate& certificate, std::string redirect_to = {});
  ~TlsSite();
  TlsSite(const TlsSite&) = delete;
  TlsSite& operator=(const TlsSite&) = delete;

  bool ready() const { return listener_ >= 0 && presenting() != nullptr; }
  int port() const { return port_; }
  // "https://<host>:<port>/".
  std::string url(const std::string& host = "127.0.0.1") const;

  // Later handshakes present `certificate` (a renewal).
  void present(const IssuedCertificate& certificate);

  int handshakes() const { return handshakes_; }
  // Handshakes that took up an earlier TLS session instead of a full one.
  int resumed_sessions() const { return resumed_; }
  int requests() const { return requests_; }

 private:
  std::shared_ptr<ssl_ctx_st> presenting() const;
  void serve();
  void answer(int client);

  std::string redirect_to_;
  mutable std::mutex mutex_;
  std::shared_ptr<ssl_ctx_st> context_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<int> resumed_{0};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// One check of `url` as the monitor makes it (no body kept), trusting `authority`: its
// details, which start out stale so that a call that leaves them unwritten shows.
inline CheckDetails check_with_details(const std::string& url, const TestAuthority& authority,
                                       Text* status = nullptr, int timeout_seconds = 5) {
  CheckDetails details;
  details.peer_unreached = true;
  details.certificates = {PeerCertificate{"stale", 1, 2, "stale"}};
  Text ignored;
  WebRequestArgs args;
  args.url = url;
  args.timeout_seconds = timeout_seconds;
  args.test_ca_file = authority.ca_file();
  args.discard_body = true;
  args.status_out = status ? status : &ignored;
  args.details_out = &details;
  web_request(args);
  return details;
}

}  // namespace brimlow::testing_support
