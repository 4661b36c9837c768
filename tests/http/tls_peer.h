#pragma once
// The HTTPS peer of the request tests: nginx with a certificate for 127.0.0.1 from a
// throwaway authority that only these tests trust, and a plain HTTP server beside it.
// Started by the test itself where it can start nginx (posix_tls_peer.cpp); a test program
// that cannot (the Windows build under Wine) finds one started on the Linux side by
// nginx_tls_peer.py, in the folder BRIMLOW_TLS_PEER_DIR names (external_tls_peer.cpp).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"

namespace brimlow::testing_support {

class TlsPeer {
 public:
  TlsPeer();
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  bool running() const { return running_; }
  std::string error_log() const {
    std::ifstream in(dir_ / "error.log");
    std::stringstream text;
    text << in.rdbuf();
    return running_ || !dir_.empty() ? text.str() : "no peer folder";
  }
  std::string https_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(https_port_) + path;
  }
  std::string plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
  }
  Text ca_file() const { return (dir_ / "ca.pem").string(); }

 private:
  // The steps of a peer the test starts itself.
  bool make_certificates() const;
  bool write_config() const;
  void start();

  std::filesystem::path dir_;
  int https_port_ = 0;
  int plain_port_ = 0;
  long process_ = -1;
  bool running_ = false;
};

}  // namespace brimlow::testing_support
