#pragma once
// Internal to platform/: the name lookups of both systems' sockets take turns. At most one
// lookup runs at a time in the whole process (the threads are the process's, so is their
// count): a resolver that never answers holds one thread, not one per alert. A new lookup
// waits, within its own time-out and until a stop request, for the one still running; when that one asks
// for the same name, its answer is taken instead (a late answer is not lost).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/socket.h"

namespace brimlow {

// Runs `blocking` for `name` on a thread of its own, in turn, and waits for its answer
// until `timeout_ms` has passed or `stop` is requested (nothing then, as at the time-out).
std::optional<std::uint32_t> look_up_in_turn(const std::string& name, int timeout_ms,
                                             const std::stop_token& stop,
                                             const BlockingNameLookup& blocking);

}  // namespace brimlow
