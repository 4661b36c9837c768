#include "platform/system_certificates.h"

namespace brimlow {

// OpenSSL's default verify paths are the system's CA store here: nothing to add.
std::vector<Bytes> system_root_certificates() { return {}; }

}  // namespace brimlow
