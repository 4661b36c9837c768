/*
 * Serves scripted HTTP peers on loopback: the constructor opens a listener and starts `serve`,
 * which accepts connections and hands each to `answer`, which wraps the socket in a
 * `ServerConnection` and runs the responder on it. Requests are read into a per-connection
 * `pending_` buffer and recorded under `mutex_` so tests can read them from another thread.
 * Shutdown goes through the atomic `stopping_`, which every wait checks between short slices. The
 * destructor joins all threads before the listener is closed.
 */
#include "tests/http/local_http_server.h"

#include <chrono>
#include <cstring>

#include "base/text_ops.h"
#include "tests/support/loopback_sockets.h"

namespace brimlow::testing_support {
namespace {

// Bounds how long a shutdown can go unnoticed by a blocked read or accept.
constexpr int kSliceMs = 20;

// Waits for `fd` to become readable in short slices; false on shutdown.
bool wait_readable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    const int ready = wait_readable_for(fd, kSliceMs);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

// Returns 0 when no Content-Length line exists, so a bodyless request ends at the blank line.
std::size_t content_length(const std::string& header) {
  for (const Text& line : split_text(header, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon != Text::npos && equals_ignore_case_ascii(line.substr(0, colon), "Content-Length")) {
      return static_cast<std::size_t>(text_to_int(line.substr(colon + 1)));
    }
  }
  return 0;
}

}  // namespace

// Bytes past one request stay in `pending_` for the next call, so a second request sent on the
// same connection is not lost. Example: header ends at offset 40 with Content-Length 7, so
// `wanted` is 40 + 4 + 7 = 51.
bool ServerConnection::read_request(std::string* request) {
  char buffer[16384];
  std::size_t header_end = std::string::npos;
  std::size_t wanted = std::string::npos;
  for (;;) {
    // The header is searched for only until found; after that only the byte count is awaited.
    if (header_end == std::string::npos) {
      header_end = pending_.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        wanted = header_end + 4 + content_length(pending_.substr(0, header_end));
      }
    }
    if (wanted != std::string::npos && pending_.size() >= wanted) break;
    if (!wait_readable(socket_, server_.stopping_)) return false;
    const long got = receive_some(socket_, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  std::string one = pending_.substr(0, wanted);
  pending_.erase(0, wanted);
  server_.record(one);
  if (request) *request = std::move(one);
  return true;
}

// Loops because one send may take only part of the bytes.
bool ServerConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = send_some(socket_, bytes.data(), bytes.size());
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Polls every 5 ms, so a shutdown ends the pause within about that long.
bool ServerConnection::pause_ms(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (server_.stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !server_.stopping();
}

// Received bytes are discarded; only the close or the shutdown ends the loop.
void ServerConnection::hold() {
  char buffer[4096];
  while (wait_readable(socket_, server_.stopping_)) {
    if (receive_some(socket_, buffer, sizeof buffer) <= 0) return;
  }
}

LocalHttpServer::LocalHttpServer(Responder responder, Serving serving)
    : responder_(std::move(responder)), serving_(serving) {
  // Fills `port_` with the chosen port; no thread starts when the listener failed.
  listener_ = listen_on_loopback(port_);
  if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  // Set first so `serve` and every connection's waits end within one slice.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  // Safe to walk only after `serve` is joined, since that thread alone appends here.
  for (std::thread& answering : answering_) answering.join();
  if (listener_ >= 0) close_socket(listener_);
}

std::string LocalHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LocalHttpServer::record(std::string request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(request));
}

void LocalHttpServer::serve() {
  while (wait_readable(listener_, stopping_)) {
    const int fd = accept_connection(listener_);
    // A failed accept is skipped and listening continues.
    if (fd < 0) continue;
    ++connections_;
    if (serving_ == Serving::kSideBySide) {
      answering_.emplace_back([this, fd] { answer(fd); });
    } else {
      // Answered inline, so the next connection waits until this one is done.
      answer(fd);
    }
  }
}

void LocalHttpServer::answer(int socket) {
  {
    // The connection goes out of scope before its socket is shut down and closed.
    ServerConnection connection(*this, socket);
    responder_(connection);
  }
  shut_down_and_close(socket);
}

// Each extra header must end in "\r\n", since the blank line follows directly.
std::string http_response(std::string_view status_line, std::string_view body,
                          std::string_view extra_headers) {
  std::string out(status_line);
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

// Binds a port, then releases it, returning its number.
int closed_port() {
  int port = 0;
  const int fd = listen_on_loopback(port);
  if (fd >= 0) close_socket(fd);
  return port;
}

}  // namespace brimlow::testing_support
