#pragma once
// Local HTTP peers on 127.0.0.1 served by a child process of their own, so the benchmark's
// CPU clock counts the checking side only. Each peer is one listening port that answers
// every request after a set delay (0: at once) with one small response and closes (a fresh
// connection each time), or one that accepts and never answers. Many connections at once
// are served by one poll loop; the child ends when the owner goes away.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace brimlow::bench {

struct PeerSpec {
  int delay_ms = 0;     // after the request's header is in
  bool answers = true;  // false: accepts, reads and never answers
};

class PeerProcess {
 public:
  // Opens the listeners here (their ports are known at once), then forks the server. Call
  // it before this process starts any thread.
  explicit PeerProcess(const std::vector<PeerSpec>& peers) {
    std::vector<int> listeners;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(fd, 1024) != 0 ||
          getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
      }
      listeners.push_back(fd);
      ports_.push_back(ntohs(address.sin_port));
    }
    int control[2];
    if (pipe2(control, O_CLOEXEC) != 0) std::abort();
    child_ = fork();
    if (child_ == 0) {
      close(control[1]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      serve(listeners, peers, control[0]);
      _exit(0);
    }
    close(control[0]);
    control_ = control[1];
    for (const int fd : listeners) close(fd);
  }
  ~PeerProcess() {
    close(control_);  // the child sees the end of its pipe and leaves
    int status = 0;
    waitpid(child_, &status, 0);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  std::string url(std::size_t peer) const {
    return "http://127.0.0.1:" + std::to_string(ports_.at(peer)) + "/";
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd;
    std::size_t peer;
    std::string request;
    Clock::time_point answer_at = Clock::time_point::max();  // set once the header is in
  };

  static void serve(const std::vector<int>& listeners, const std::vector<PeerSpec>& peers,
                    int control) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    char buffer[4096];
    for (;;) {
      const Clock::time_point now = Clock::now();
      // Answer every request that is due, then wait for the next due one or any socket.
      int timeout_ms = -1;
      for (auto it = connections.begin(); it != connections.end();) {
        if (it->answer_at <= now) {
          send(it->fd, response.data(), response.size(), MSG_NOSIGNAL);
          close(it->fd);
          it = connections.erase(it);
          continue;
        }
        if (it->answer_at != Clock::time_point::max()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(it->answer_at - now);
          timeout_ms = timeout_ms < 0 ? static_cast<int>(left.count())
                                      : std::min(timeout_ms, static_cast<int>(left.count()));
        }
        ++it;
      }
      polled.clear();
      polled.push_back({control, POLLIN, 0});
      for (const int fd : listeners) polled.push_back({fd, POLLIN, 0});
      for (const Connection& c : connections) polled.push_back({c.fd, POLLIN, 0});
      if (poll(polled.data(), polled.size(), timeout_ms) < 0) continue;
      if (polled[0].revents != 0) return;
      for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (polled[1 + i].revents == 0) continue;
        const int fd = accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) connections.push_back({fd, i, {}});
      }
      // Read the connections polled (new ones are polled next time round).
      const std::size_t first = 1 + listeners.size();
      std::vector<int> gone;
      for (std::size_t i = first; i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        Connection& c = connections[i - first];
        const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          gone.push_back(c.fd);
          continue;
        }
        if (!peers[c.peer].answers || c.answer_at != Clock::time_point::max()) continue;
        c.request.append(buffer, static_cast<std::size_t>(got));
        if (c.request.find("\r\n\r\n") != std::string::npos) {
          c.answer_at = Clock::now() + std::chrono::milliseconds(peers[c.peer].delay_ms);
        }
      }
      for (const int fd : gone) {
        close(fd);
        std::erase_if(connections, [fd](const Connection& c) { return c.fd == fd; });
      }
    }
  }

  std::vector<int> ports_;
  pid_t child_ = -1;
  int control_ = -1;
};

}  // namespace brimlow::bench
