#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/http/local_http_server.h"
#include "tests/http/tls_peer.h"

namespace brimlow::testing_support {
namespace {

namespace fs = std::filesystem;

bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A successful connect means nginx is already listening on that port.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

// A temp folder with a CA, a server certificate for 127.0.0.1 and a running nginx.
TlsPeer::TlsPeer() {
  char pattern[] = "/tmp/brimlow-tls-XXXXXX";
  // mkdtemp rewrites the Xs in place, so `pattern` then names the created folder.
  if (!mkdtemp(pattern)) return;
  dir_ = pattern;
  https_port_ = closed_port();
  plain_port_ = closed_port();
  // On either failure `start` is never reached, so no nginx runs.
  if (!make_certificates() || !write_config()) return;
  start();
}

TlsPeer::~TlsPeer() {
  if (process_ > 0) {
    // Waiting reaps the child so it does not linger after the test.
    kill(static_cast<pid_t>(process_), SIGTERM);
    waitpid(static_cast<pid_t>(process_), nullptr, 0);
  }
  if (!dir_.empty()) fs::remove_all(dir_);
}

bool TlsPeer::make_certificates() const {
  const std::string d = dir_.string();
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The IP subject name lets clients that check the address accept the certificate for 127.0.0.1.
  std::ofstream(dir_ / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  const std::string script =
      "cd '" + d + "' && openssl req -x509" + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Brimlow Test CA' && openssl req" + key +
      " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && openssl x509 -req"
      " -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
      " -extfile ext.cnf";
  // The chain stops at the first failing step; only a full success returns 0.
  return std::system((script + " >/dev/null 2>&1").c_str()) == 0;
}

bool TlsPeer::write_config() const {
  const std::string d = dir_.string();
  std::ofstream conf(dir_ / "nginx.conf");
  // With no daemon and no master process, nginx stays the forked child, so `process_` is the
  // process to stop; all temporary paths point into the folder.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "error_log " << d << "/error.log;\npid " << d << "/nginx.pid;\n"
       << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
       << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  server {\n    listen 127.0.0.1:" << https_port_ << " ssl;\n"
       << "    ssl_certificate " << d << "/server.pem;\n"
       << "    ssl_certificate_key " << d << "/server.key;\n"
       << "    location = / { return 200 \"secure\"; }\n"
       << "    location = /cookie { return 200 \"cookie $http_cookie\"; }\n"
       << "    location = /down { return 302 " << plain_url("/plain") << "; }\n"
       << "    location = /up { return 302 " << https_url("/") << "; }\n  }\n"
       << "  server {\n    listen 127.0.0.1:" << plain_port_ << ";\n"
       << "    location / { return 200 \"plain\"; }\n  }\n}\n";
  // False if the file could not be opened or written.
  return static_cast<bool>(conf);
}

void TlsPeer::start() {
  const std::string prefix = dir_.string() + "/";
  const std::string config = prefix + "nginx.conf";
  const std::string log = prefix + "error.log";
  process_ = fork();
  if (process_ == 0) {
    // Debian installs it in /usr/sbin, which an ordinary user's PATH may lack.
    execl("/usr/sbin/nginx", "nginx", "-e", log.c_str(), "-p", prefix.c_str(), "-c",
          config.c_str(), static_cast<char*>(nullptr));
    execlp("nginx", "nginx", "-e", log.c_str(), "-p", prefix.c_str(), "-c", config.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when both execs failed; `_exit` skips the parent's cleanup code.
    _exit(127);
  }
  // Polls up to 250 times at 20 ms, about 5 s; a failed fork gives -1 and skips the loop.
  for (int i = 0; i < 250 && process_ > 0; ++i) {
    if (accepts_connections(https_port_) && accepts_connections(plain_port_)) {
      running_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace brimlow::testing_support
