#include "monitor/mail_outbox.h"

#include <utility>

namespace brimlow {

MailOutbox::MailOutbox() : thread_([this](std::stop_token stop) { thread_main(std::move(stop)); }) {}

MailOutbox::~MailOutbox() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void MailOutbox::post(Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (finished_ || thread_.get_stop_token().stop_requested()) {
      ++dropped_;
      return;
    }
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

bool MailOutbox::stop(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return true;
  thread_.request_stop();
  std::unique_lock lock(mutex_);
  const bool ended = changed_.wait_for(lock, grace, [this] { return finished_; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // its job gives up at its next wait; the process may end first
  }
  return ended;
}

bool MailOutbox::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return jobs_.empty() && !busy_; });
}

int MailOutbox::dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

void MailOutbox::thread_main(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, stop, [this] { return !jobs_.empty(); });
    if (stop.stop_requested()) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job(stop);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
  dropped_ += static_cast<int>(jobs_.size());
  jobs_.clear();
  finished_ = true;
  lock.unlock();
  changed_.notify_all();
}

}  // namespace brimlow
