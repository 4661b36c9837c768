#pragma once
// The mails and the account checks, sent one after another on a thread of their own, so a
// slow relay or password command never holds the checks in flight, nor the window. Jobs run
// in the order given; each gets a stop token that a stop request fires, and a stopped job
// gives up at its next wait.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <mutex>
#include <stop_token>
#include <thread>

namespace brimlow {

class MailOutbox {
 public:
  using Job = std::function<void(std::stop_token stop)>;

  MailOutbox();
  // Stops and waits for the job in progress to give up.
  ~MailOutbox();
  MailOutbox(const MailOutbox&) = delete;
  MailOutbox& operator=(const MailOutbox&) = delete;

  // A mail, or other work of the mail's (the account check at switch-on), which runs in
  // the same order but holds no verdict back.
  enum class Kind { kMail, kOther };

  // Any thread: runs `job` after the ones given before. Nothing runs once stopped.
  void post(Job job, Kind kind = Kind::kMail);

  // A mail posted is waiting or being sent.
  bool mail_on_its_way() const;

  // Drops what waits, asks the job in progress to give up and waits for it at most
  // `grace`. True when the thread has ended (nothing of the outbox runs any more).
  bool stop(std::chrono::milliseconds grace);

  // Nothing waits and nothing runs.
  bool idle() const;

  // Nothing waits and nothing runs, within `timeout` (tests, and a bounded wait at exit).
  bool wait_idle(std::chrono::milliseconds timeout);

  // Jobs dropped by stop() before they ran.
  int dropped() const;

 private:
  // Shared with the thread, so a thread left behind by stop() never outlives what it uses.
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<std::pair<Job, Kind>> jobs;
    int mails = 0;  // mails among the jobs, the one running included
    bool busy = false;
    bool finished = false;
    int dropped = 0;
  };
  static void thread_main(const std::shared_ptr<State>& state, std::stop_token stop);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::jthread thread_;  // last: starts once the state stands
};

}  // namespace brimlow
