#pragma once
// A check driver whose answers come from a script and arrive out of order: each wait hands
// back every check in flight, the one started last first. Hooks run on the engine thread
// when a check starts, so a test can change the model at an exact point of a pass.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "monitor/check_driver.h"

namespace brimlow::testing_support {

class ScriptedChecks final : public CheckDriver {
 public:
  // The status for the `ask`-th check (from 0) of `url`.
  using Answer = std::function<Text(const Text& url, int ask)>;
  // Runs when a check starts, before it is in flight.
  using OnStart = std::function<void(std::uint64_t tag, const WebRequestArgs& args)>;

  explicit ScriptedChecks(Answer answer, OnStart on_start = {})
      : answer_(std::move(answer)), on_start_(std::move(on_start)) {}

  void start(std::uint64_t tag, const WebRequestArgs& args) override {
    if (on_start_) on_start_(tag, args);
    const std::lock_guard lock(mutex_);
    const int ask = asks_[args.url]++;
    started_.push_back(args);
    if (hang_ && hang_(args.url)) {
      hanging_.push_back(tag);
      held_.push_back({tag, answer_(args.url, ask), {}});
    } else {
      flight_.push_back({tag, answer_(args.url, ask), {}});
    }
    most_in_flight_ = std::max(most_in_flight_, flight_.size() + hanging_.size());
  }

  std::size_t in_flight() const override {
    const std::lock_guard lock(mutex_);
    return flight_.size() + hanging_.size();
  }

  std::vector<FinishedCheck> wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (flight_.empty()) {
      changed_.wait_for(lock, timeout, [this] { return woken_; });
      woken_ = false;
      return {};
    }
    woken_ = false;
    std::vector<FinishedCheck> done(flight_.rbegin(), flight_.rend());
    flight_.clear();
    return done;
  }

  void wake() override {
    {
      const std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

  void drop_all() override {
    const std::lock_guard lock(mutex_);
    flight_.clear();
    hanging_.clear();
    held_.clear();
    ++drops_;
  }

  // The checks held by hang_when finish now, with their scripted answers.
  void release_held() {
    {
      const std::lock_guard lock(mutex_);
      flight_.insert(flight_.end(), held_.begin(), held_.end());
      held_.clear();
      hanging_.clear();
      woken_ = true;
    }
    changed_.notify_all();
  }

  // Checks of addresses for which this says yes never finish on their own.
  void hang_when(std::function<bool(const Text& url)> hang) {
    const std::lock_guard lock(mutex_);
    hang_ = std::move(hang);
  }

  std::vector<WebRequestArgs> started() const {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t most_in_flight() const {
    const std::lock_guard lock(mutex_);
    return most_in_flight_;
  }
  int drops() const {
    const std::lock_guard lock(mutex_);
    return drops_;
  }

 private:
  Answer answer_;
  OnStart on_start_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Text, int> asks_;
  std::vector<FinishedCheck> flight_;
  std::vector<std::uint64_t> hanging_;
  std::vector<FinishedCheck> held_;
  std::function<bool(const Text&)> hang_;
  std::vector<WebRequestArgs> started_;
  std::size_t most_in_flight_ = 0;
  int drops_ = 0;
  bool woken_ = false;
};

}  // namespace brimlow::testing_support
