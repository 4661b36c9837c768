#pragma once
// The engine's checks as it drives them: started one by one, finished in any order, waited
// for together. The product's go side by side over one libcurl multi handle
// (http/parallel_checks.h); tests script the answers and the order they arrive in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "http/parallel_checks.h"

namespace brimlow {

class CheckDriver {
 public:
  virtual ~CheckDriver() = default;
  virtual void start(std::uint64_t tag, const WebRequestArgs& args) = 0;
  virtual std::size_t in_flight() const = 0;
  // Returns when some checks finished, `timeout` passed or wake() was called.
  virtual std::vector<FinishedCheck> wait(std::chrono::milliseconds timeout) = 0;
  // Any thread.
  virtual void wake() = 0;
  virtual void drop_all() = 0;
};

// Real checks over the network.
std::unique_ptr<CheckDriver> network_checks();

}  // namespace brimlow
