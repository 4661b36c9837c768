#pragma once
// Reads the certificate a TLS server presents, from the handshake the request makes anyway:
// no extra connection, and nothing but the server's own certificate (never its chain's
// roots). Works on the TLS contexts libcurl hands to its context callback, one per
// connection.

#include <optional>

#include "http/web_request.h"

struct ssl_ctx_st;

namespace brimlow {

// Where a connection's certificate goes; owned by the transfer that makes the connection.
struct CertificateCapture {
  std::optional<PeerCertificate> certificate;  // the last handshake's; `host` left empty
  const void* read_from = nullptr;  // the connection it was read from, to read it once
};

// Every handshake that ends on a connection of `context` records its server certificate in
// `capture`, which must outlive the context's connections.
void capture_server_certificates(ssl_ctx_st* context, CertificateCapture* capture);

}  // namespace brimlow
