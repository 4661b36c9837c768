#pragma once
// The system's trust in server certificates, for a TLS library that does not consult the
// system by itself (OpenSSL on Windows): its root store, and the verdict of its own chain
// engine. One file per system behind this header.

#include <optional>
#include <vector>

#include "base/text.h"

namespace brimlow {

// Where OpenSSL takes the system's trusted roots from.
enum class SystemRoots {
  kOpenSslDefaultPaths,  // POSIX: OpenSSL's default paths are the system's CA store
  kSystemStore,          // Windows: system_root_certificates(); OpenSSL's folders never
};
SystemRoots system_roots();

// The DER encodings of the certificates in the system's root store; none where OpenSSL's
// default paths are that store.
std::vector<Bytes> system_root_certificates();

// What the system's chain engine says about a server's certificate.
enum class ChainVerdict {
  kTrusted,
  kUntrustedRoot,  // no chain to a root the system trusts (or can fetch)
  kNameMismatch,
  kExpired,        // or not yet valid
  kRevoked,
  kDistrusted,     // a certificate of the chain is in the user's or machine's Disallowed store
  kRefused,        // anything else (wrong usage, bad signature, no engine answer)
};

// The system's verdict on `chain` (DER, the server's certificate first, then the others the
// server sent) for a TLS server named `host` (a DNS name; empty: the name is checked
// elsewhere). The engine fetches missing roots as the system's own programs do. None where
// the system has no chain engine of its own (POSIX: OpenSSL's check is the system's).
std::optional<ChainVerdict> system_chain_verdict(const std::vector<Bytes>& chain,
                                                 const Text& host);

}  // namespace brimlow
