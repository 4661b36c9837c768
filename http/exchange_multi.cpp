/*
 * Drives one libcurl multi handle for the caller's exchanges. step lets curl run every transfer,
 * hands each finished transfer's result to the Exchange stored as its private pointer, then lets
 * every running exchange end itself on its clocks. wait polls until traffic, a wake-up or the
 * nearest deadline, then tells exchanges whose socket got bytes. With a null handle every call
 * does nothing.
 */
#include "http/exchange_multi.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace brimlow {

ExchangeMulti::ExchangeMulti(long max_host_connections) : multi_(curl_multi_init()) {
  if (multi_ && max_host_connections > 0) {
    // Only a positive limit is set; 0 or a negative value leaves curl's default.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, max_host_connections);
  }
}

ExchangeMulti::~ExchangeMulti() {
  if (multi_) curl_multi_cleanup(multi_);
}

void ExchangeMulti::step(const std::vector<Exchange*>& running, bool stopping) {
  if (!multi_) return;
  int still_running = 0;
  // A failed perform ends every exchange in `running` through abandon, and no clocks are checked
  // this round.
  if (curl_multi_perform(multi_, &still_running) != CURLM_OK) {
    for (Exchange* exchange : running) exchange->abandon();
    return;
  }
  int left = 0;
  // The loop drains every queued message; messages other than CURLMSG_DONE are skipped.
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    if (owner) static_cast<Exchange*>(owner)->complete(message->data.result);
  }
  const Clock::time_point now = Clock::now();
  // One `now` is taken so every exchange is judged against the same instant.
  for (Exchange* exchange : running) exchange->cut_if_due(now, stopping);
}

void ExchangeMulti::wait(const std::vector<Exchange*>& running, Clock::time_point until) {
  if (!multi_) return;
  std::vector<curl_waitfd> watched;
  std::vector<Exchange*> owners;
  for (Exchange* exchange : running) {
    if (exchange->done()) continue;
    // `until` shrinks to the earliest clock among unfinished exchanges.
    until = std::min(until, exchange->next_due());
    const curl_socket_t socket = exchange->watched_socket();
    if (socket == CURL_SOCKET_BAD) continue;
    watched.push_back(curl_waitfd{socket, CURL_WAIT_POLLIN, 0});
    owners.push_back(exchange);
  }
  // A deadline 2500 ms ahead waits 2500 ms; one already passed clamps to 0, so the poll returns at
  // once; a very distant one clamps to the int maximum.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  const int timeout_ms = static_cast<int>(std::clamp<long long>(
      left.count(), 0, std::numeric_limits<int>::max()));
  int events = 0;
  curl_multi_poll(multi_, watched.data(), static_cast<unsigned>(watched.size()), timeout_ms,
                  &events);
  // Bytes that do not yet complete a header line reach no callback, yet the peer is not
  // silent: a status line that arrives in pieces must not run into the receive bound. An
  // exchange alone in its handle owns every event.
  if (running.size() == 1 && events > 0) running.front()->saw_traffic();
  for (std::size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].revents & CURL_WAIT_POLLIN) owners[i]->saw_traffic();
  }
}

void ExchangeMulti::wake() {
  // curl_multi_wakeup may be called from another thread and makes a running or the next
  // curl_multi_poll return early.
  if (multi_) curl_multi_wakeup(multi_);
}

}  // namespace brimlow
