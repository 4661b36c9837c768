#pragma once
// A certificate authority made for one test run with the `openssl` command in a temp
// folder (removed again), and the server certificates the mail TLS tests present.

#include <filesystem>
#include <string>

namespace brimlow::testing_support {

class ThrowawayCa {
 public:
  // A certificate and its key, both PEM files.
  struct Server {
    std::string certificate;
    std::string key;
  };

  // One for the whole test process, made on first use and removed at its exit.
  static const ThrowawayCa& for_this_process();

  ThrowawayCa();
  ~ThrowawayCa();
  ThrowawayCa(const ThrowawayCa&) = delete;
  ThrowawayCa& operator=(const ThrowawayCa&) = delete;

  // False when the openssl command failed; every path below is then missing.
  bool ready() const { return ready_; }
  std::string ca_file() const;             // the authority's own certificate
  Server localhost() const;                // names localhost and 127.0.0.1, valid two days
  Server other_host() const;               // names other.example only
  Server expired() const;                  // names localhost, expired yesterday
  Server self_signed() const;              // names localhost, signed by nobody we trust
  // Names localhost, with an RSA key of `bits` (1024 or 2048) instead of the EC one.
  Server rsa_localhost(int bits) const;

 private:
  Server server(const std::string& name) const;
  std::filesystem::path dir_;
  bool ready_ = false;
};

}  // namespace brimlow::testing_support
