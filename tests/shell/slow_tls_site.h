#pragma once
// A healthy HTTPS site at the far end of a slow link, on 127.0.0.1: every request gets
// "200 OK", but each connection's TLS handshake goes on only a while after the connection
// came in, as over a long round trip. The check's connect phase therefore lasts that long.
// Connections are served one after the other on one thread.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

struct ssl_st;

namespace brimlow::testing_support {

class SlowTlsSite {
 public:
  // `certificate_file` and `key_file`: PEM files of a certificate naming 127.0.0.1.
  SlowTlsSite(std::string certificate_file, std::string key_file,
              std::chrono::milliseconds handshake_delay);
  ~SlowTlsSite();
  SlowTlsSite(const SlowTlsSite&) = delete;
  SlowTlsSite& operator=(const SlowTlsSite&) = delete;

  // False when the site could not listen or load its certificate.
  bool ready() const { return ready_; }
  // "https://127.0.0.1:<port>/"
  std::string url() const;
  // Connections accepted so far, and requests answered with "200 OK".
  int connections() const { return connections_; }
  int answered() const { return answered_; }

 private:
  void serve();
  void answer_on(ssl_st* ssl);

  std::string certificate_file_;
  std::string key_file_;
  std::chrono::milliseconds handshake_delay_;
  bool ready_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

}  // namespace brimlow::testing_support
