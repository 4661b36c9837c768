// The peer started outside the test program: its folder holds the authority's certificate
// and a "ports" file ("<https port> <plain port>") once nginx answers.
#include <cstdlib>

#include "tests/http/tls_peer.h"

namespace brimlow::testing_support {

TlsPeer::TlsPeer() {
  const char* folder = std::getenv("BRIMLOW_TLS_PEER_DIR");
  if (folder == nullptr || *folder == '\0') return;
  dir_ = folder;
  std::ifstream ports(dir_ / "ports");
  running_ = static_cast<bool>(ports >> https_port_ >> plain_port_);
}

TlsPeer::~TlsPeer() = default;  // the side that started it stops it

bool TlsPeer::make_certificates() const { return false; }
bool TlsPeer::write_config() const { return false; }
void TlsPeer::start() {}

}  // namespace brimlow::testing_support
