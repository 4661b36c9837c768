// trust_root.exe <authority.pem>: puts a test's throwaway authority into the Wine prefix's
// user root store, prints "trusted" once it is there, and takes it out again when its
// standard input ends, so an end-to-end test can let the real program trust a local HTTPS
// peer through the system's store, as it would a public one.

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/win32_trusted_root.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: trust_root <authority.pem>\n";
    return 2;
  }
  const brimlow::testing_support::ScopedTrustedRoot root(argv[1]);
  if (!root.added()) {
    std::cerr << "trust_root: the authority could not be added\n";
    return 1;
  }
  std::cout << "trusted" << std::endl;
  while (std::getchar() != EOF) {
  }
  return 0;
}
