#include "platform/system_certificates.h"

namespace brimlow {

// OpenSSL's default verify paths are the system's CA store here, and OpenSSL's own check of
// them is the system's check: nothing to add.
SystemRoots system_roots() { return SystemRoots::kOpenSslDefaultPaths; }

std::vector<Bytes> system_root_certificates() { return {}; }

std::optional<ChainVerdict> system_chain_verdict(const std::vector<Bytes>&, const Text&) {
  return std::nullopt;
}

}  // namespace brimlow
