#pragma once
// One libcurl multi handle and the exchanges in it, driven from the calling thread: curl
// moves them on, each is told when it finished and cut on its own clocks, and the wait
// between rounds lasts until traffic, a clock or a wake-up, whichever comes first.

#include <curl/curl.h>

#include <vector>

#include "http/curl_exchange.h"

namespace brimlow {

class ExchangeMulti {
 public:
  // `max_host_connections` 0 leaves curl's default (no limit).
  explicit ExchangeMulti(long max_host_connections = 0);
  ~ExchangeMulti();
  ExchangeMulti(const ExchangeMulti&) = delete;
  ExchangeMulti& operator=(const ExchangeMulti&) = delete;

  // Null when curl could not make one; exchanges made with it then fail at once.
  CURLM* handle() const { return multi_; }

  // One round: curl moves every transfer on; each exchange in `running` that curl finished
  // learns it, and each other one is cut when its clocks ran out or `stopping`.
  void step(const std::vector<Exchange*>& running, bool stopping);

  // Waits until traffic on some transfer, a wake-up, the next clock of `running` or `until`,
  // whichever comes first. Exchanges whose connection saw bytes are told.
  void wait(const std::vector<Exchange*>& running, Clock::time_point until);

  // From any thread: the current or the next wait() returns at once.
  void wake();

 private:
  CURLM* multi_;
};

}  // namespace brimlow
