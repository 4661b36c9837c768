// The password command on Windows: cmd.exe runs it with its output on a pipe, no window of
// its own, inside a job object so that a time-out, or this program's end, ends everything
// it started. It inherits the ends it is given and no other handle of this program.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_output.h"
#include "platform/shell_command.h"
#include "platform/win32_file_access.h"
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
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The job the command runs in. While the command runs, closing the job (this program's
// end included, a crash too) ends every process in it. Once the command ended on its own,
// what it left running (an agent, say) may stay.
class Job {
 public:
  Job() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (job_.get() == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      job_.reset();
    }
  }
  ~Job() {
    if (job_.get() != nullptr && !finished_) TerminateJobObject(job_.get(), 1);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  HANDLE get() const { return job_.get(); }
  void finished() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    finished_ = SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits) != 0;
  }

 private:
  Handle job_;
  bool finished_ = false;
};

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

// The command's output pipe. Anonymous pipes cannot be waited on, so this is a named pipe
// of a fresh name, open to this user alone, read with overlapped calls: the wait for output
// sleeps on an event, whether or not cmd.exe has ended while a child of it holds the pipe.
class OutputPipe {
 public:
  OutputPipe() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    win32::OwnerOnlySecurity security;
    if (event_.get() == nullptr || !security.ready()) return;
    // A fresh name: the process and the performance counter; FIRST_PIPE_INSTANCE refuses a
    // name in use (by a pipe a command's leftover child still holds, say).
    std::wstring name;
    for (int attempt = 0; attempt < 5 && !read_end_.valid(); ++attempt) {
      LARGE_INTEGER now{};
      QueryPerformanceCounter(&now);
      name = L"\\\\.\\pipe\\brimlow-command-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(attempt);
      read_end_.reset(CreateNamedPipeW(
          name.c_str(),
          PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
          4096, 0, security.attributes()));
    }
    if (!read_end_.valid()) return;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    write_end_.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  ~OutputPipe() { cancel(); }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  bool ready() const { return read_end_.valid() && write_end_.valid(); }
  HANDLE write_end() const { return write_end_.get(); }
  void close_write_end() { write_end_.reset(); }

  enum class Read { kBytes, kEnded, kWaiting, kFailed };
  // Waits up to `wait_ms` for output; kBytes appends it to `output`.
  Read read(std::string& output, DWORD wait_ms) {
    if (!pending_) {
      ResetEvent(event_.get());
      overlapped_ = OVERLAPPED{};
      overlapped_.hEvent = event_.get();
      if (!ReadFile(read_end_.get(), chunk_, sizeof chunk_, nullptr, &overlapped_)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return Read::kEnded;
        if (code != ERROR_IO_PENDING) return failed(code);
      }
      pending_ = true;
    }
    if (WaitForSingleObject(event_.get(), wait_ms) == WAIT_TIMEOUT) return Read::kWaiting;
    pending_ = false;
    DWORD n = 0;
    if (!GetOverlappedResult(read_end_.get(), &overlapped_, &n, FALSE)) {
      const DWORD code = GetLastError();
      return code == ERROR_BROKEN_PIPE ? Read::kEnded : failed(code);
    }
    output.append(chunk_, n);
    SecureZeroMemory(chunk_, sizeof chunk_);
    return Read::kBytes;
  }
  DWORD error() const { return error_; }

 private:
  Read failed(DWORD code) {
    error_ = code;
    return Read::kFailed;
  }
  // A read still under way must end before its buffer goes.
  void cancel() {
    if (!pending_) return;
    DWORD n = 0;
    if (CancelIoEx(read_end_.get(), &overlapped_) || GetLastError() != ERROR_NOT_FOUND) {
      GetOverlappedResult(read_end_.get(), &overlapped_, &n, TRUE);
    }
    pending_ = false;
    SecureZeroMemory(chunk_, sizeof chunk_);
  }

  Handle event_;
  Handle read_end_;
  Handle write_end_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  DWORD error_ = 0;
  char chunk_[4096] = {};
};

// The handles the command may inherit, and nothing else: STARTUPINFOEX's handle list.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    ready_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                       nullptr) != 0;
  }
  ~InheritedHandles() {
    if (initialized_) DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  bool ready_ = false;
};

// An inheritable copy of this program's standard error for the command; none when this
// program has none (a window program started from the menu).
HANDLE inheritable_standard_error() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

std::wstring cmd_path() {
  wchar_t system_folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return std::wstring(system_folder, length) + L"\\cmd.exe";
  return L"cmd.exe";
}

}  // namespace

ShellCommandLine first_line_of_shell_command(const std::string& command, int timeout_ms,
                                             const std::stop_token& stop) {
  ShellCommandLine result;
  const std::wstring wide_command = win32::wide_path(command);
  if (wide_command.empty()) {
    result.failure = "the command is empty or not valid UTF-8";
    return result;
  }
  OutputPipe pipe;
  if (!pipe.ready()) {
    result.failure = system_error("cannot make a pipe");
    return result;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr));
  Handle error(inheritable_standard_error());
  Job job;
  if (job.get() == nullptr) {
    result.failure = system_error("cannot make a job object");
    return result;
  }
  std::vector<HANDLE> handles = {pipe.write_end()};
  if (nul.valid()) handles.push_back(nul.get());
  if (error.valid()) handles.push_back(error.get());
  InheritedHandles inheritance(handles);
  if (!inheritance.ready()) {
    result.failure = system_error("cannot limit what it inherits");
    return result;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.valid() ? nul.get() : nullptr;
  startup.StartupInfo.hStdOutput = pipe.write_end();
  startup.StartupInfo.hStdError = error.valid() ? error.get() : nullptr;
  startup.lpAttributeList = inheritance.list();
  // /d: no AutoRun commands of the registry; /s /c "...": the quotes around the command are
  // taken off and the rest runs as typed.
  std::wstring line = L"cmd.exe /d /s /c \"" + wide_command + L"\"";
  const std::wstring shell = cmd_path();
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so nothing it starts escapes the job.
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &started)) {
    result.failure = system_error("cannot start cmd.exe");
    return result;
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  pipe.close_write_end();
  nul.reset();
  error.reset();
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    result.failure = system_error("cannot put it in a job object");
    TerminateProcess(process.get(), 1);
    return result;
  }
  ResumeThread(thread.get());
  thread.reset();

  // The output until every writer has closed the pipe (cmd.exe's end does not end it: a
  // process it started may hold it), then the status. Each wait sleeps a slice at most.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string output;
  for (bool ended = false; !ended;) {
    const DWORD left = remaining_ms(deadline);
    if (left == 0 || stop.stop_requested()) {
      wipe(output);
      result.failure = timed_out(timeout_ms);
      return result;  // the job ends the command and all it started
    }
    switch (pipe.read(output, std::min(kSliceMs, left))) {
      case OutputPipe::Read::kBytes:
        if (output_over_limit(output, result)) return result;
        break;
      case OutputPipe::Read::kEnded:
        ended = true;
        break;
      case OutputPipe::Read::kWaiting:
        break;
      case OutputPipe::Read::kFailed:
        wipe(output);
        result.failure = system_error("cannot read its output", pipe.error());
        return result;
    }
  }
  for (;;) {
    const DWORD left = remaining_ms(deadline);
    if (WaitForSingleObject(process.get(), std::min(kSliceMs, left)) == WAIT_OBJECT_0) break;
    if (left == 0 || stop.stop_requested()) {
      wipe(output);
      result.failure = timed_out(timeout_ms);
      return result;  // the job ends the command and all it started
    }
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
