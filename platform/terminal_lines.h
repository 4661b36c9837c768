#pragma once
// The line reading both systems' terminal files share for input that is not typed into a
// console window: byte by byte, so nothing of the next line is buffered away from a later
// reader and no copy of a password stays in a stream's buffer. Only platform/ includes it.

#include <functional>
#include <optional>
#include <string>

namespace brimlow {

// What one read of a byte gave.
enum class ByteRead { kByte, kEnd, kFailed };

// One line through `read_byte` without its line end (LF or CR LF); nothing when the input
// ended before any byte or the read failed.
std::optional<std::string> read_line_by_bytes(const std::function<ByteRead(char& c)>& read_byte);

}  // namespace brimlow
