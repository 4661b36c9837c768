/*
 * Runs one openssl shell script in a fresh temporary folder to make a test certificate authority
 * and the server certificates signed by it, then hands out their paths. The constructor joins
 * issue() pieces with &&, so the first failing step stops the rest and leaves ready() false. The
 * accessors only build paths inside the folder and never check that the files exist. The shared
 * instance's destructor deletes the folder at process exit.
 */
#include "tests/mail/throwaway_ca.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace brimlow::testing_support {
namespace {

// One server certificate: a key, a request and the authority's signature over it.
std::string issue(const std::string& name, const std::string& alt_names, const std::string& days,
                  const std::string& key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1") {
  // Each piece starts with && to chain onto the script before it; it signs with ca.pem and ca.key,
  // which must already exist in the working folder.
  return " && printf 'subjectAltName=" + alt_names + "\\nbasicConstraints=CA:FALSE\\n' > " +
         name + ".ext && openssl req" + key + " -nodes -keyout " + name + ".key -out " + name +
         ".csr -subj '/CN=" + name + "' && openssl x509 -req -in " + name +
         ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " + name + ".pem -days " + days +
         " -extfile " + name + ".ext";
}

}  // namespace

const ThrowawayCa& ThrowawayCa::for_this_process() {
  // A function-local static is built once, even under concurrent first calls, and destroyed at
  // exit; that destruction is what removes the folder.
  static const ThrowawayCa ca;
  return ca;
}

ThrowawayCa::ThrowawayCa() {
  char pattern[] = "/tmp/brimlow-mail-ca-XXXXXX";
  // If mkdtemp fails, dir_ stays empty and ready_ stays false, so the destructor skips removal.
  if (!::mkdtemp(pattern)) return;
  dir_ = pattern;
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "cd '" + dir_.string() + "' && openssl req -x509" + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Brimlow Mail Test CA'" +
      issue("localhost", "DNS:localhost,IP:127.0.0.1", "2") +
      issue("other", "DNS:other.example", "2") +
      // A negative count of days puts the end of validity before its start: expired.
      issue("expired", "DNS:localhost,IP:127.0.0.1", "-1") +
      issue("rsa1024", "DNS:localhost,IP:127.0.0.1", "2", " -newkey rsa:1024") +
      issue("rsa2048", "DNS:localhost,IP:127.0.0.1", "2", " -newkey rsa:2048") + " && openssl req -x509" + key +
      " -keyout self.key -out self.pem -days 2 -subj '/CN=localhost'"
      " -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1'";
  // The chain runs in a subshell with its output discarded; ready_ is true only when the whole
  // chain exits with status 0.
  ready_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

ThrowawayCa::~ThrowawayCa() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string ThrowawayCa::ca_file() const { return (dir_ / "ca.pem").string(); }

ThrowawayCa::Server ThrowawayCa::server(const std::string& name) const {
  return {(dir_ / (name + ".pem")).string(), (dir_ / (name + ".key")).string()};
}

ThrowawayCa::Server ThrowawayCa::localhost() const { return server("localhost"); }
ThrowawayCa::Server ThrowawayCa::other_host() const { return server("other"); }
ThrowawayCa::Server ThrowawayCa::expired() const { return server("expired"); }
ThrowawayCa::Server ThrowawayCa::self_signed() const { return server("self"); }
ThrowawayCa::Server ThrowawayCa::rsa_localhost(int bits) const {
  // For example, bits 1024 gives the name rsa1024, one of the two RSA certificates the script
  // issues.
  return server("rsa" + std::to_string(bits));
}

}  // namespace brimlow::testing_support
