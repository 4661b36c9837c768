#pragma once
// Several checks side by side over one libcurl multi handle, all driven from the calling
// thread. Each check is a whole request as web_request makes it (its own fresh connection,
// per-phase time-outs, whole-check deadline, redirects, verdict and failure texts, the same
// bytes on the wire); only the waiting is shared. At most six connections go to one host at
// a time; a check that waits for one of them has its time-outs start when it gets it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"
#include "http/web_request.h"

namespace brimlow {

struct FinishedCheck {
  std::uint64_t tag = 0;  // as given to start()
  Text status;            // "200 OK" or a numbered failure text, as web_request's status_out
  CheckDetails details;
};

class ParallelChecks {
 public:
  ParallelChecks();
  ~ParallelChecks();
  ParallelChecks(const ParallelChecks&) = delete;
  ParallelChecks& operator=(const ParallelChecks&) = delete;

  // Starts one check of `args` (its output pointers and stop token are ignored: the results
  // come back from wait()). A check that fails before any network (a malformed address)
  // finishes at once and comes back from the next wait().
  void start(std::uint64_t tag, const WebRequestArgs& args);

  // Checks started and not yet handed back by wait().
  std::size_t in_flight() const;

  // Drives every check for at most `timeout`, returning as soon as some have finished or
  // wake() was called. Returns the finished checks in the order they finished.
  std::vector<FinishedCheck> wait(std::chrono::milliseconds timeout);

  // From any thread: the current or the next wait() returns at once.
  void wake();

  // Abandons every check in flight; a name lookup still running is never waited for.
  void drop_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brimlow
