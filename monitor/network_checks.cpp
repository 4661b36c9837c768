/*
 * Adapts ParallelChecks to the CheckDriver interface: each override forwards straight to the one
 * member, and network_checks() returns a new instance owned by the caller.
 */
#include "monitor/check_driver.h"

namespace brimlow {
namespace {

class NetworkChecks final : public CheckDriver {
 public:
  void start(std::uint64_t tag, const WebRequestArgs& args) override { checks_.start(tag, args); }
  std::size_t in_flight() const override { return checks_.in_flight(); }
  std::vector<FinishedCheck> wait(std::chrono::milliseconds timeout) override {
    return checks_.wait(timeout);
  }
  void wake() override { checks_.wake(); }
  void drop_all() override { checks_.drop_all(); }

 private:
  ParallelChecks checks_;
};

}  // namespace

std::unique_ptr<CheckDriver> network_checks() { return std::make_unique<NetworkChecks>(); }

}  // namespace brimlow
