#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

#include "platform/terminal.h"
#include "platform/terminal_lines.h"

namespace brimlow {
namespace {

// The signals that stop or end the program from the keyboard or the session. Each brings
// the echo back before it takes its usual effect.
constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP};

// What the handler needs, set while echo is off. A signal handler can reach nothing else;
// only one prompt is ever open at a time.
struct HiddenTyping {
  termios shown{};
  termios hidden{};
  struct sigaction before[std::size(kSignals)] {};  // what each signal did before
};
HiddenTyping* volatile g_hidden_typing = nullptr;

void show_typing_and_take_signal(int signal_number) {
  const int saved_errno = errno;
  HiddenTyping* typing = g_hidden_typing;
  if (typing != nullptr) ::tcsetattr(STDIN_FILENO, TCSANOW, &typing->shown);
  // The signal's effect as it was before the question, now: unblocked, it ends the program
  // or stops it here (or runs the handler the program had).
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  if (typing != nullptr) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (kSignals[i] == signal_number) usual = typing->before[i];
    }
  }
  struct sigaction ours {};
  ::sigaction(signal_number, &usual, &ours);
  ::raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  // Continued after a stop (fg): the question is still open, so typing is hidden again.
  ::sigaction(signal_number, &ours, nullptr);
  if (typing != nullptr) ::tcsetattr(STDIN_FILENO, TCSANOW, &typing->hidden);
  errno = saved_errno;
}

// Echo off for the lifetime of the object, when standard input is a terminal. Switched at
// once both ways: flushing would drop answers typed ahead.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &typing_.shown) != 0) return;
    typing_.hidden = typing_.shown;
    typing_.hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    typing_.hidden.c_lflag |= ECHONL;  // the Enter key still moves to the next line
    g_hidden_typing = &typing_;
    struct sigaction handler {};
    handler.sa_handler = show_typing_and_take_signal;
    sigemptyset(&handler.sa_mask);
    for (const int s : kSignals) sigaddset(&handler.sa_mask, s);
    handler.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], nullptr, &typing_.before[i]);
      // A signal the caller ignores (nohup) stays ignored.
      if (typing_.before[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &handler, nullptr);
    }
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &typing_.hidden) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &typing_.shown);
    if (g_hidden_typing != &typing_) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &typing_.before[i], nullptr);
    }
    g_hidden_typing = nullptr;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HiddenTyping typing_;
  bool active_ = false;
};

}  // namespace

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_input_line(bool hide_typing) {
  std::optional<EchoOff> echo_off;
  if (hide_typing && standard_input_is_terminal()) echo_off.emplace();
  return read_line_by_bytes([](char& c) {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ByteRead::kFailed;
      return n == 0 ? ByteRead::kEnd : ByteRead::kByte;
    }
  });
}

}  // namespace brimlow
