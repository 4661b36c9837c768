#pragma once
// Internal to platform/: the name lookups of both systems' sockets take turns. At most one
// lookup runs at a time in the whole process (the threads are the process's, so is their
// count): a resolver that never answers holds one thread, not one per alert. A new lookup
// waits, pumping and within its own time-out, for the one still running; when that one asks
// for the same name, its answer is taken instead (a late answer is not lost).

#include <cstdint>
#include <optional>
#include <string>

#include "base/pump_events.h"
#include "platform/socket.h"

namespace brimlow {

// Runs `blocking` for `name` on a thread of its own, in turn, and waits for its answer
// until `timeout_ms` has passed, running `pump` every `pump_slice_ms` meanwhile.
std::optional<std::uint32_t> look_up_in_turn(const std::string& name, int timeout_ms,
                                             const PumpEvents& pump,
                                             const BlockingNameLookup& blocking,
                                             int pump_slice_ms);

}  // namespace brimlow
