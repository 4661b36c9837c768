/*
 * Runs a command through /bin/sh -c with standard input from /dev/null and standard output into a
 * pipe, then reads the pipe in short polls until end of file, the deadline or a stop request. Only
 * after end of file is the child reaped, and only an exit status of 0 hands the output to
 * take_first_line. Descriptor owns each pipe end, and Child owns the process group, so every early
 * return closes the pipe and kills the group.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/command_output.h"
#include "platform/shell_command.h"

extern char** environ;

namespace brimlow {
namespace {


// Owns one descriptor, with -1 for none, and closes it on destruction or on reset; copying is
// deleted so that no descriptor is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Overwrites a buffer that held a secret before it goes.
using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, clamped at 0: a deadline 250 ms ahead gives 250, and one 3
// ms past gives 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// The child and its process group; killed and reaped unless it was reaped already. Once
// killed, the group's leader is reaped at once (no zombie); what it started is reparented
// and reaped by the system.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the end; the exit status, or -1 at the deadline or a stop request.
  int wait_until(Clock::time_point deadline, const std::stop_token& stop) {
    for (;;) {
      int status = 0;
      // WNOHANG returns 0 while the child still runs, so this loop never blocks.
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      // On any error but EINTR the pid is cleared, so the destructor neither kills nor waits for
      // it.
      if (done < 0 && errno != EINTR) {
        pid_ = -1;
        return -1;
      }
      if (remaining_ms(deadline) == 0 || stop.stop_requested()) return -1;
      // Sleeps one slice or what is left of the deadline, whichever is less.
      const int slice = std::min(kCommandWaitSliceMs, remaining_ms(deadline));
      ::usleep(static_cast<useconds_t>(slice * 1000));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

}  // namespace

ShellCommandLine first_line_of_shell_command(const std::string& command, int timeout_ms,
                                             const std::stop_token& stop) {
  ShellCommandLine result;
  int ends[2];
  // O_CLOEXEC keeps both ends out of the child; its standard output still gets the write end,
  // because a descriptor made by dup2 does not inherit that flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  Descriptor read_end(ends[0]);
  Descriptor write_end(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  // A group of its own, so a time-out ends whatever the command started; signals this
  // program ignores (a broken pipe) get their usual action back in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 makes the child lead a new group whose id is its own pid, which is what Child's
  // kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  char shell[] = "/bin/sh";
  char flag[] = "-c";
  // posix_spawn takes non-const argument strings, so the command is passed as a copy.
  std::string command_copy = command;
  char* arguments[] = {shell, flag, command_copy.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Closed in the parent at once, even when the spawn failed: while this copy stayed open, read()
  // could never return end of file.
  write_end.reset();
  if (spawned != 0) {
    result.failure = std::string("cannot start /bin/sh: ") + std::strerror(spawned);
    return result;
  }
  // From here, any return kills the group and reaps its leader.
  Child child(pid);

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string output;
  bool ended = false;
  while (!ended) {
    const int left = remaining_ms(deadline);
    if (left == 0 || stop.stop_requested()) {
      wipe(output);
      // Whole seconds, rounded down: a timeout_ms of 1500 reads "1 s".
      result.failure = "it did not finish within " + std::to_string(timeout_ms / 1000) + " s";
      return result;
    }
    pollfd readable{read_end.get(), POLLIN, 0};
    // Polls in slices so that a stop request is seen between them; an EINTR just runs the loop
    // again.
    const int ready = ::poll(&readable, 1, std::min(kCommandWaitSliceMs, left));
    if (ready < 0 && errno != EINTR) {
      wipe(output);
      result.failure = std::string("cannot read its output: ") + std::strerror(errno);
      return result;
    }
    if (ready > 0) {
      char chunk[4096];
      const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
      // EINTR and EAGAIN fall through with n < 0, which neither ends the loop nor adds output.
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        wipe(output);
        result.failure = std::string("cannot read its output: ") + std::strerror(errno);
        return result;
      }
      // End of file only means that every holder of the write end has closed it; the shell itself
      // may still run.
      if (n == 0) ended = true;
      if (n > 0) output.append(chunk, static_cast<std::size_t>(n));
      std::fill(chunk, chunk + sizeof chunk, '\0');
      if (output_over_limit(output, result)) return result;
    }
  }
  // Waits with the same deadline, so reading and reaping share one time budget.
  const int status = child.wait_until(deadline, stop);
  if (status < 0) {
    wipe(output);
    result.failure = "it did not finish within " + std::to_string(timeout_ms / 1000) + " s";
    return result;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    wipe(output);
    // For example, a command that exits with 1 fails with "it ended with status 1".
    result.failure = WIFEXITED(status)
                         ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                         : "it was ended by signal " + std::to_string(WTERMSIG(status));
    return result;
  }
  return take_first_line(output);
}

}  // namespace brimlow
