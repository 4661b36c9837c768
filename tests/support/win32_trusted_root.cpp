#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/win32_trusted_root.h"

namespace brimlow::testing_support {
namespace {

HCERTSTORE open_user_store(const wchar_t* name) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name);
}

// The registry key the user's store keeps a certificate under: its SHA-1 in upper-case hex.
std::wstring store_key(const wchar_t* store, const BYTE* sha1, DWORD length) {
  std::wstring key = L"Software\\Microsoft\\SystemCertificates\\";
  key += store;
  key += L"\\Certificates\\";
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  for (DWORD i = 0; i < length; ++i) {
    key += kHex[sha1[i] >> 4];
    key += kHex[sha1[i] & 0xF];
  }
  return key;
}

}  // namespace

ScopedTrustedRoot::ScopedTrustedRoot(const std::string& pem_file, const wchar_t* store_name)
    : store_(store_name) {
  std::ifstream in(pem_file, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                           CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                           nullptr)) {
    return;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                            CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
    return;
  }
  der_.assign(der.begin(), der.begin() + size);
  HCERTSTORE store = open_user_store(store_);
  if (store == nullptr) return;
  // No context kept: the store is written out when it closes, and only then do other
  // openers (the code under test) see the certificate.
  added_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
  CertCloseStore(store, 0);
}

ScopedTrustedRoot::~ScopedTrustedRoot() {
  if (!added_) return;
  BYTE sha1[20];
  DWORD length = sizeof sha1;
  if (!CryptHashCertificate(0, CALG_SHA1, 0, reinterpret_cast<const BYTE*>(der_.data()),
                            static_cast<DWORD>(der_.size()), sha1, &length)) {
    return;
  }
  CRYPT_HASH_BLOB hash{length, sha1};
  HCERTSTORE store = open_user_store(store_);
  if (store == nullptr) return;
  // Looked up afresh each time (deleting frees the found context); bounded, should a
  // store report a deletion it did not make.
  for (int i = 0; i < 16; ++i) {
    const CERT_CONTEXT* found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &hash, nullptr);
    if (found == nullptr) break;
    CertDeleteCertificateFromStore(found);
  }
  CertCloseStore(store, 0);
  // Wine reports the deletion done but leaves the key, so the authority would stay trusted
  // for the next test of the run; on Windows the key is gone already.
  RegDeleteKeyW(HKEY_CURRENT_USER, store_key(store_, sha1, length).c_str());
}

}  // namespace brimlow::testing_support
