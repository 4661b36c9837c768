#pragma once
// This computer's name as its owner set it, in UTF-8, for messages that say which machine
// sent them. The system call lives in posix_computer_name.cpp or win32_computer_name.cpp.

#include <string>

namespace brimlow {

// Empty when the system does not say.
std::string computer_name();

}  // namespace brimlow
