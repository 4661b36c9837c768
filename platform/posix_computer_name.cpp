// The host name as the kernel keeps it (the one the SMTP greeting uses); Linux spells its
// bytes in UTF-8.
#include "platform/computer_name.h"

#include "platform/local_clock.h"

namespace brimlow {

std::string computer_name() { return local_host_name(); }

}  // namespace brimlow
