// The socket's address steps, the same calls on both systems (Winsock has POSIX's
// inet_pton and getaddrinfo): a dotted address, and the system resolver's first IPv4
// address. Each system's socket file says whether its network calls can be made.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <optional>
#include <string>

#include "platform/socket_steps.h"

namespace brimlow::socket_calls {

std::optional<std::uint32_t> parse_dotted(const Text& host) {
  if (!network_ready()) return std::nullopt;
  in_addr dotted{};
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) return dotted.s_addr;
  return std::nullopt;
}

std::optional<std::uint32_t> system_lookup(const std::string& host) {
  if (!network_ready()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

}  // namespace brimlow::socket_calls
