// The Windows root store (what the Control Panel and the browsers trust), read for OpenSSL,
// which knows no store but files.
#include <windows.h>
#include <wincrypt.h>

#include "platform/system_certificates.h"

namespace brimlow {

std::vector<Bytes> system_root_certificates() {
  std::vector<Bytes> certificates;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return certificates;
  const CERT_CONTEXT* certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    if (certificate->dwCertEncodingType & X509_ASN_ENCODING) {
      certificates.emplace_back(certificate->pbCertEncoded,
                                certificate->pbCertEncoded + certificate->cbCertEncoded);
    }
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace brimlow
