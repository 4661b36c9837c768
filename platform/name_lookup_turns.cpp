#include "platform/name_lookup_turns.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace brimlow {
namespace {

using Clock = std::chrono::steady_clock;

// One lookup on its thread: shared, since the waiter may give up and leave first. Its
// fields are guarded by the lookup slot's mutex.
struct PendingLookup {
  std::string host;
  bool done = false;
  std::optional<std::uint32_t> address;
};

// Never destroyed: a lookup thread may still use it while the process ends. The waits on
// `changed` also end at a stop request (hence the _any kind).
struct LookupSlot {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::shared_ptr<PendingLookup> running;
};

LookupSlot& lookup_slot() {
  static LookupSlot* const slot = new LookupSlot;
  return *slot;
}

}  // namespace

std::optional<std::uint32_t> look_up_in_turn(const std::string& name, int timeout_ms,
                                             const std::stop_token& stop,
                                             const BlockingNameLookup& blocking) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  LookupSlot& slot = lookup_slot();
  std::shared_ptr<PendingLookup> pending;
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    std::unique_lock<std::mutex> hold(slot.mutex);
    if (pending && pending->done) return pending->address;
    if (!pending && slot.running && !slot.running->done && slot.running->host == name) {
      pending = slot.running;
    }
    if (!pending && (!slot.running || slot.running->done)) {
      pending = std::make_shared<PendingLookup>();
      pending->host = name;
      try {
        std::thread([pending, blocking, &slot] {
          std::optional<std::uint32_t> address = blocking(pending->host);
          const std::lock_guard<std::mutex> hold(slot.mutex);
          pending->address = address;
          pending->done = true;
          slot.changed.notify_all();
        }).detach();
      } catch (const std::system_error&) {
        hold.unlock();
        return blocking(name);  // no thread to be had: look up in place
      }
      slot.running = pending;
    }
    // Until our lookup ends, or (still waiting for the slot) the one running does.
    slot.changed.wait_until(hold, stop, deadline, [&] {
      return pending ? pending->done : (!slot.running || slot.running->done);
    });
    if (pending && pending->done) return pending->address;
    if (stop.stop_requested() || Clock::now() >= deadline) return std::nullopt;
  }
}

}  // namespace brimlow
