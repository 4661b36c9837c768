#include "http/parallel_checks.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "http/check_run.h"
#include "http/curl_exchange.h"
#include "http/curl_redirect.h"
#include "http/exchange_multi.h"

namespace brimlow {
namespace {

// As browsers do; the multi handle's own limit stays as a backstop.
constexpr int kConnectionsPerHost = 6;

// Where a connection of `request` goes, as the limit per host counts it: the proxy when
// there is one, else the host and port of the address.
std::string connection_target(const ExchangeRequest& request) {
  if (!request.proxy.empty()) return "proxy " + request.proxy;
  const std::string origin = url_origin(request.url);
  const std::size_t scheme_end = origin.find("://");
  return scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 3);
}

// One check with its own copy of the arguments, whose outputs point into it.
struct Check {
  Check(std::uint64_t check_tag, const WebRequestArgs& given)
      : tag(check_tag), args(given), cookies(given.cookies_in ? *given.cookies_in : Text()) {
    args.cookies_in = &cookies;  // read for the request; a merge writes only this copy
    args.cookies_out = nullptr;
    args.headers_out = nullptr;
    args.location_out = nullptr;
    args.body_bytes_out = nullptr;
    args.status_out = &status;
    args.details_out = &details;
    args.discard_body = true;  // nobody reads it
    args.stop = {};
    run.emplace(args);
  }
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  std::uint64_t tag;
  WebRequestArgs args;
  Text cookies;
  Text status;
  CheckDetails details;
  std::optional<CheckRun> run;
  std::unique_ptr<Exchange> exchange;  // while it holds a connection
  std::string target;                  // whose slot it holds or waits for
  Clock::time_point queued_at;         // since when it waits for a slot
};

}  // namespace

struct ParallelChecks::Impl {
  ExchangeMulti multi{kConnectionsPerHost};
  std::deque<std::unique_ptr<Check>> queued;   // waiting for a connection slot
  std::vector<std::unique_ptr<Check>> active;  // holding one
  std::vector<FinishedCheck> finished;         // not yet handed back
  std::map<std::string, int> slots_taken;
  std::atomic<bool> woken{false};

  void enqueue(std::unique_ptr<Check> check) {
    check->target = connection_target(check->run->next_exchange());
    check->queued_at = Clock::now();
    queued.push_back(std::move(check));
  }

  void report(Check& check) {
    finished.push_back(FinishedCheck{check.tag, std::move(check.status), std::move(check.details)});
  }

  // Gives free slots to waiting checks in the order they came; the clocks of a check start,
  // or go on, when it gets its connection.
  void hand_out_slots() {
    for (auto it = queued.begin(); it != queued.end();) {
      Check& check = **it;
      int& taken = slots_taken[check.target];
      if (taken >= kConnectionsPerHost) {
        ++it;
        continue;
      }
      ++taken;
      ExchangeRequest& request = check.run->next_exchange();
      request.deadline += Clock::now() - check.queued_at;
      check.exchange = std::make_unique<Exchange>(request, multi.handle());
      active.push_back(std::move(*it));
      it = queued.erase(it);
    }
  }

  std::vector<Exchange*> running() const {
    std::vector<Exchange*> out;
    out.reserve(active.size());
    for (const auto& check : active) out.push_back(check->exchange.get());
    return out;
  }

  // Moves each check whose exchange ended on: to its verdict, or back in line for its next
  // hop's connection.
  void collect() {
    for (auto it = active.begin(); it != active.end();) {
      Check& check = **it;
      if (!check.exchange->done()) {
        ++it;
        continue;
      }
      check.run->take(check.exchange->finish());
      check.exchange.reset();
      --slots_taken[check.target];
      std::unique_ptr<Check> owned = std::move(*it);
      it = active.erase(it);
      if (owned->run->finished()) {
        report(*owned);
      } else {
        enqueue(std::move(owned));
      }
    }
  }
};

ParallelChecks::ParallelChecks() : impl_(std::make_unique<Impl>()) {}

ParallelChecks::~ParallelChecks() { drop_all(); }

void ParallelChecks::start(std::uint64_t tag, const WebRequestArgs& args) {
  auto check = std::make_unique<Check>(tag, args);
  if (check->run->finished()) {
    impl_->report(*check);
  } else {
    impl_->enqueue(std::move(check));
  }
}

std::size_t ParallelChecks::in_flight() const {
  return impl_->queued.size() + impl_->active.size() + impl_->finished.size();
}

std::vector<FinishedCheck> ParallelChecks::wait(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  const Clock::time_point until = Clock::now() + timeout;
  for (;;) {
    impl.hand_out_slots();
    impl.multi.step(impl.running(), false);
    impl.collect();
    if (!impl.finished.empty() || impl.woken.exchange(false) || Clock::now() >= until) break;
    impl.hand_out_slots();
    impl.multi.wait(impl.running(), until);
  }
  return std::exchange(impl.finished, {});
}

void ParallelChecks::wake() {
  impl_->woken = true;
  impl_->multi.wake();
}

void ParallelChecks::drop_all() {
  Impl& impl = *impl_;
  impl.active.clear();  // each exchange leaves the multi handle without waiting for its lookup
  impl.queued.clear();
  impl.finished.clear();
  impl.slots_taken.clear();
}

}  // namespace brimlow
