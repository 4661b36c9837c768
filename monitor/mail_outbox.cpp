/*
 * Runs posted jobs one at a time, in the order posted, on a worker thread. Posting, stopping and
 * the queries all go through one State behind a mutex, and its condition variable wakes both the
 * worker and any waiter. The worker marks itself busy around each job, so idle means the queue is
 * empty and nothing is running.
 */
#include "monitor/mail_outbox.h"

#include <utility>

namespace brimlow {

MailOutbox::MailOutbox()
    : thread_([state = state_](std::stop_token stop) { thread_main(state, std::move(stop)); }) {}

MailOutbox::~MailOutbox() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void MailOutbox::post(Job job, Kind kind) {
  {
    const std::lock_guard lock(state_->mutex);
    // After a stop request, or once the thread has finished, a job is only counted as dropped and
    // never queued.
    if (state_->finished || thread_.get_stop_token().stop_requested()) {
      ++state_->dropped;
      return;
    }
    state_->jobs.emplace_back(std::move(job), kind);
    if (kind == Kind::kMail) ++state_->mails;
  }
  state_->changed.notify_all();
}

bool MailOutbox::mail_on_its_way() const {
  const std::lock_guard lock(state_->mutex);
  return state_->mails > 0;
}

bool MailOutbox::stop(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) {
    const std::lock_guard lock(state_->mutex);
    return state_->finished;
  }
  thread_.request_stop();
  std::unique_lock lock(state_->mutex);
  const bool ended = state_->changed.wait_for(lock, grace, [this] { return state_->finished; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // its job gives up at its next wait; the process may end first
  }
  return ended;
}

bool MailOutbox::idle() const {
  const std::lock_guard lock(state_->mutex);
  return state_->jobs.empty() && !state_->busy;
}

bool MailOutbox::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout,
                                  [this] { return state_->jobs.empty() && !state_->busy; });
}

int MailOutbox::dropped() const {
  const std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

void MailOutbox::thread_main(const std::shared_ptr<State>& state, std::stop_token stop) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    // Returns on a queued job or a stop request. The stop is checked first, so jobs still queued
    // are counted as dropped below rather than run.
    state->changed.wait(lock, stop, [&state] { return !state->jobs.empty(); });
    if (stop.stop_requested()) break;
    auto [job, kind] = std::move(state->jobs.front());
    state->jobs.pop_front();
    state->busy = true;
    lock.unlock();
    job(stop);
    job = nullptr;  // its captures go before the outbox is told idle
    lock.lock();
    state->busy = false;
    if (kind == Kind::kMail) --state->mails;
    state->changed.notify_all();
  }
  state->dropped += static_cast<int>(state->jobs.size());
  state->jobs.clear();
  state->finished = true;
  lock.unlock();
  state->changed.notify_all();
}

}  // namespace brimlow
