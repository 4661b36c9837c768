#pragma once
// A certificate authority added to the current user's root store for the life of the object
// (Windows), so a test can check what trusting "the system's store" means; or, with the
// store named "Disallowed", a certificate the user has distrusted. Only for a
// throwaway test prefix: on a real desktop the system asks the user first.

#include <string>

namespace brimlow::testing_support {

class ScopedTrustedRoot {
 public:
  // `pem_file`: the authority's certificate. added() tells whether it went in.
  explicit ScopedTrustedRoot(const std::string& pem_file, const wchar_t* store_name = L"ROOT");
  ~ScopedTrustedRoot();
  ScopedTrustedRoot(const ScopedTrustedRoot&) = delete;
  ScopedTrustedRoot& operator=(const ScopedTrustedRoot&) = delete;

  bool added() const { return added_; }

 private:
  std::string der_;  // the certificate, to find it again when it is taken out
  const wchar_t* store_;
  bool added_ = false;
};

}  // namespace brimlow::testing_support
