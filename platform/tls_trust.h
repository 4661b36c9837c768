#pragma once
// OpenSSL set up to trust what the system trusts, and nothing a user could slip in beside it:
// on Windows no configuration file and no certificate folder of OpenSSL's own (there those
// folders are places an ordinary user may create), the system's roots, and that system's
// chain engine's verdict on each server certificate; on POSIX the system's own OpenSSL
// configuration (its policy) and roots. OpenSSL still does the handshake; its verify
// results (and so every failure text) stay.

#include <string>

#include "platform/system_certificates.h"

struct ssl_ctx_st;

namespace brimlow {

// Starts OpenSSL. Called first in every program, before curl's global set-up (which would
// read the file OPENSSL_CONF names); later calls do nothing. Reads tls_configuration_file()
// where there is one, else no configuration file at all.
void start_tls_library();

// The system's OpenSSL configuration file, in OpenSSL's own (root-owned) folder, e.g.
// /usr/lib/ssl/openssl.cnf on Debian; empty where that folder is no system folder
// (Windows). OPENSSL_CONF does not change it.
std::string tls_configuration_file();

// Trusts the system's roots: OpenSSL's default paths where those are the system's CA store,
// else the certificates of the system's store (never OpenSSL's default folders). False when
// they cannot be loaded (OpenSSL's error queue says why).
bool load_system_roots(ssl_ctx_st* context);

// The authority file the user named for OpenSSL (SSL_CERT_FILE) where the system's roots
// are OpenSSL's default paths, so transfers trust what the mail's TLS trusts rather than
// only the transfer library's built-in bundle; empty when unset, and always on a system
// with a chain engine of its own (there the system's store alone decides).
std::string environment_ca_file();

// Where the system has a chain engine, it has the last word on every server certificate
// `context` meets; OpenSSL's own check of the loaded roots runs first. `extra_roots`: the
// context also trusts a test's own authority from a file, which the engine does not know.
// Nothing changes where the system has no engine.
void defer_to_system_verdict(ssl_ctx_st* context, bool extra_roots);

// The verify result that stands (X509_V_OK or an X509_V_ERR_ value), from OpenSSL's result
// and the engine's verdict. OpenSSL's own reason is kept wherever the two agree that the
// chain fails, so the failure texts are those OpenSSL alone would give.
int combined_verify_result(int openssl_result, ChainVerdict verdict, bool address_host,
                           bool extra_roots);

}  // namespace brimlow
