// The Windows root store (what the Control Panel and the browsers trust), read for OpenSSL,
// which knows no store but files; and the system's chain engine, whose verdict is the one
// the system's own programs act on: it fetches roots the machine has not seen yet and
// honours what the user has distrusted.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <memory>

#include "platform/system_certificates.h"
#include "platform/win32_files.h"

namespace brimlow {
namespace {

struct CloseStore {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, CloseStore>;
struct FreeChain {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;
struct FreeCertificate {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, FreeCertificate>;
struct FreeEngine {
  void operator()(void* engine) const {
    CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(engine));
  }
};
using Engine = std::unique_ptr<void, FreeEngine>;

// A root the engine fetches is waited for this long at most: the handshake, and with it the
// window, waits on it.
constexpr DWORD kRootFetchMs = 5000;

// The server's certificates as sent, in a store of their own for the engine to chain from.
Store sent_certificates(const std::vector<Bytes>& chain, Certificate& leaf) {
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return store;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const CERT_CONTEXT* added = nullptr;
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, chain[i].data(),
                                          static_cast<DWORD>(chain[i].size()),
                                          CERT_STORE_ADD_USE_EXISTING, i == 0 ? &added : nullptr)) {
      if (i == 0) return nullptr;  // no server certificate, nothing to decide on
      continue;
    }
    if (i == 0) leaf.reset(added);
  }
  return store;
}

// The engine flags a distrusted certificate itself on Windows; the Disallowed stores are
// also read here, so that no engine that skips them (an emulator's) lets one through.
bool in_disallowed_store(const CERT_CONTEXT* certificate) {
  const DWORD locations[] = {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE};
  for (const DWORD location : locations) {
    Store store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                              location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG,
                              L"Disallowed"));
    if (!store) continue;
    if (Certificate(CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0,
                                               CERT_FIND_EXISTING, certificate, nullptr))) {
      return true;
    }
  }
  return false;
}

bool chain_is_distrusted(const CERT_CHAIN_CONTEXT& chain) {
  for (DWORD c = 0; c < chain.cChain; ++c) {
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[c];
    for (DWORD e = 0; e < simple.cElement; ++e) {
      const CERT_CHAIN_ELEMENT& element = *simple.rgpElement[e];
      if ((element.TrustStatus.dwErrorStatus & CERT_TRUST_IS_EXPLICIT_DISTRUST) ||
          in_disallowed_store(element.pCertContext)) {
        return true;
      }
    }
  }
  return false;
}

// Revocation is never asked for, so its "unknown" bits cannot appear.
ChainVerdict verdict_of_chain_status(DWORD bits) {
  if (bits & CERT_TRUST_IS_EXPLICIT_DISTRUST) return ChainVerdict::kDistrusted;
  if (bits & CERT_TRUST_IS_REVOKED) return ChainVerdict::kRevoked;
  if (bits & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
    return ChainVerdict::kUntrustedRoot;
  }
  if (bits & CERT_TRUST_IS_NOT_TIME_VALID) return ChainVerdict::kExpired;
  return ChainVerdict::kRefused;
}

ChainVerdict verdict_of_policy_error(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return ChainVerdict::kTrusted;
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
      return ChainVerdict::kUntrustedRoot;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return ChainVerdict::kNameMismatch;
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
      return ChainVerdict::kExpired;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
    case static_cast<DWORD>(CERT_E_REVOKED):
      return ChainVerdict::kRevoked;
    case static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST):
      return ChainVerdict::kDistrusted;
    default:
      return ChainVerdict::kRefused;
  }
}

}  // namespace

SystemRoots system_roots() { return SystemRoots::kSystemStore; }

std::vector<Bytes> system_root_certificates() {
  std::vector<Bytes> certificates;
  Store store(CertOpenSystemStoreW(0, L"ROOT"));
  if (!store) return certificates;
  const CERT_CONTEXT* certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store.get(), certificate)) != nullptr) {
    if (certificate->dwCertEncodingType & X509_ASN_ENCODING) {
      certificates.emplace_back(certificate->pbCertEncoded,
                                certificate->pbCertEncoded + certificate->cbCertEncoded);
    }
  }
  return certificates;
}

std::optional<ChainVerdict> system_chain_verdict(const std::vector<Bytes>& chain,
                                                 const Text& host) {
  Certificate leaf;
  const Store sent = sent_certificates(chain, leaf);
  if (!sent || !leaf) return ChainVerdict::kRefused;

  // For a TLS server, as the system's own TLS does.
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  para.dwUrlRetrievalTimeout = kRootFetchMs;
  // An engine of its own for each verdict: it opens the stores as they are now, where the
  // process's default engine may keep the roots it saw first (an emulator's may).
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The size every version takes (the exclusive-root fields came later and stay unused).
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
  config.dwUrlRetrievalTimeout = kRootFetchMs;
  HCERTCHAINENGINE made = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &made)) return ChainVerdict::kRefused;
  const Engine engine(made);
  const CERT_CHAIN_CONTEXT* built = nullptr;
  if (!CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine.get()), leaf.get(), nullptr,
                               sent.get(), &para, 0, nullptr, &built)) {
    return ChainVerdict::kRefused;
  }
  const Chain engine_chain(built);
  if (chain_is_distrusted(*engine_chain)) return ChainVerdict::kDistrusted;
  // The chain's own status first: the SSL policy of an emulator may pass a partial chain.
  const DWORD status_bits = engine_chain->TrustStatus.dwErrorStatus;
  if (status_bits != CERT_TRUST_NO_ERROR) return verdict_of_chain_status(status_bits);

  std::wstring server_name = win32::wide_path(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA server{};
  server.cbSize = sizeof server;
  server.dwAuthType = AUTHTYPE_SERVER;
  server.pwszServerName = server_name.empty() ? nullptr : server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &server;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, engine_chain.get(), &policy,
                                        &status)) {
    return ChainVerdict::kRefused;
  }
  return verdict_of_policy_error(status.dwError);
}

}  // namespace brimlow
