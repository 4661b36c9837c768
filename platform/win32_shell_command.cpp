// The password command on Windows: cmd.exe runs it with its output on a pipe, no window of
// its own, inside a job object so that a time-out ends everything it started.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "platform/command_output.h"
#include "platform/shell_command.h"
#include "platform/win32_files.h"

namespace brimlow {
namespace {

// The wait slice as the system's wait calls take it.
constexpr DWORD kSliceMs = kCommandWaitSliceMs;

// Owns a kernel handle (null when there is none).
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The job the command runs in: every process in it is ended when the job goes, unless the
// command ended on its own (what it left running then, an agent say, may stay).
class Job {
 public:
  Job() : job_(CreateJobObjectW(nullptr, nullptr)) {}
  ~Job() {
    if (job_.get() != nullptr && !finished_) TerminateJobObject(job_.get(), 1);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  HANDLE get() const { return job_.get(); }
  void finished() { finished_ = true; }

 private:
  Handle job_;
  bool finished_ = false;
};

// Overwrites a buffer that held a secret before it goes.
std::string system_error(const std::string& what, DWORD code = GetLastError()) {
  return what + ": Windows error " + std::to_string(code);
}

using Clock = std::chrono::steady_clock;

DWORD remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<DWORD>(std::max<std::int64_t>(0, left.count()));
}

std::string timed_out(int timeout_ms) {
  return "it did not finish within " + std::to_string(timeout_ms / 1000) + " s";
}

}  // namespace

ShellCommandLine first_line_of_shell_command(const std::string& command, int timeout_ms,
                                             const PumpEvents& pump) {
  ShellCommandLine result;
  const std::wstring wide_command = win32::wide_path(command);
  if (wide_command.empty()) {
    result.failure = "the command is empty or not valid UTF-8";
    return result;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inherited, 0)) {
    result.failure = system_error("cannot make a pipe");
    return result;
  }
  // Only the write end goes to the child.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr));
  Job job;
  if (job.get() == nullptr) {
    result.failure = system_error("cannot make a job object");
    return result;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get() == INVALID_HANDLE_VALUE ? nullptr : nul.get();
  startup.hStdOutput = write_end.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // /d: no AutoRun commands of the registry; /s /c "...": the quotes around the command are
  // taken off and the rest runs as typed.
  std::wstring line = L"cmd.exe /d /s /c \"" + wide_command + L"\"";
  wchar_t system_folder[MAX_PATH] = {};
  std::wstring shell = L"cmd.exe";
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) shell = std::wstring(system_folder, length) + L"\\cmd.exe";
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so nothing it starts escapes the job.
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &started)) {
    result.failure = system_error("cannot start cmd.exe");
    return result;
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  write_end.reset();
  nul.reset();
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    result.failure = system_error("cannot put it in a job object");
    TerminateProcess(process.get(), 1);
    return result;
  }
  ResumeThread(thread.get());
  thread.reset();

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string output;
  bool ended = false;
  while (!ended) {
    if (remaining_ms(deadline) == 0) {
      wipe(output);
      result.failure = timed_out(timeout_ms);
      return result;  // the job ends the command and all it started
    }
    DWORD available = 0;
    if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) {
      // A broken pipe: every writer has closed its end.
      if (GetLastError() != ERROR_BROKEN_PIPE) {
        wipe(output);
        result.failure = system_error("cannot read its output");
        return result;
      }
      ended = true;
    } else if (available > 0) {
      char chunk[4096];
      DWORD n = 0;
      const DWORD wanted = std::min<DWORD>(available, sizeof chunk);
      if (!ReadFile(read_end.get(), chunk, wanted, &n, nullptr)) {
        if (GetLastError() != ERROR_BROKEN_PIPE) {
          wipe(output);
          result.failure = system_error("cannot read its output");
          return result;
        }
        ended = true;
      }
      output.append(chunk, n);
      SecureZeroMemory(chunk, sizeof chunk);
      if (output_over_limit(output, result)) return result;
    } else {
      // Nothing to read yet: wait a slice on the process. Its end does not end the output
      // (a process it started may hold the pipe), so the loop still goes on to the pipe's end.
      WaitForSingleObject(process.get(), std::min(kSliceMs, remaining_ms(deadline)));
    }
    pump_if_set(pump);
  }
  for (;;) {
    const DWORD left = remaining_ms(deadline);
    if (WaitForSingleObject(process.get(), std::min(kSliceMs, left)) == WAIT_OBJECT_0) break;
    if (left == 0) {
      wipe(output);
      result.failure = timed_out(timeout_ms);
      return result;
    }
    pump_if_set(pump);
  }
  job.finished();
  DWORD status = 1;
  if (!GetExitCodeProcess(process.get(), &status) || status != 0) {
    wipe(output);
    result.failure = "it ended with status " + std::to_string(status);
    return result;
  }
  return take_first_line(output);
}

}  // namespace brimlow
