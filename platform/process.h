#pragma once
// The running process as the operating system sees it: where its program file lies, its
// signals, its heap and its end. Every such call lives in this file pair, so a port to
// another platform replaces process.cpp only.

#include <string>

namespace brimlow {

// The folder of the program file as the file system spells it (UTF-8 here), without a
// trailing separator; empty when the system does not say.
std::string program_directory_path();

// Every program of ours calls this first: a write to a peer that has gone (a relay that
// reset the connection, a closed pipe) or past the file-size limit (a list saved under a
// quota's RLIMIT_FSIZE) then fails with an error the caller reports, instead of killing
// the process. OpenSSL writes to its socket without asking for that.
void ignore_write_failure_signals();

// Hands memory the heap holds free back to the system (after a bulk import has freed its
// buffers in small pieces).
void return_free_memory();

// Flushes the C streams and ends the process with `exit_code` at once: no destructors, no
// atexit handlers, no toolkit teardown.
[[noreturn]] void end_process_now(int exit_code);

}  // namespace brimlow
