#pragma once
// The system's trusted root certificates, for a TLS library that does not read the
// system's store by itself (OpenSSL on Windows). One file per system behind this header.

#include <vector>

#include "base/text.h"

namespace brimlow {

// The DER encodings of the certificates in the system's root store; none where the TLS
// library finds the store itself (POSIX: OpenSSL's default paths are the system's CA store).
std::vector<Bytes> system_root_certificates();

}  // namespace brimlow
