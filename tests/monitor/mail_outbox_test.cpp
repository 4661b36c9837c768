#include "monitor/mail_outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brimlow {
namespace {

using namespace std::chrono_literals;

TEST(MailOutbox, JobsRunInTheOrderGivenOffTheCallersThread) {
  MailOutbox outbox;
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    outbox.post([&, i](std::stop_token) {
      const std::lock_guard lock(mutex);
      ran.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  ASSERT_TRUE(outbox.wait_idle(10s));
  const std::lock_guard lock(mutex);
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
  for (const std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// Only mails hold the engine's next verdict back; the account check runs in the same order
// but holds nothing.
TEST(MailOutbox, OnlyMailsCountAsOnTheirWay) {
  MailOutbox outbox;
  std::atomic<bool> release{false};
  outbox.post([&](std::stop_token) {
    while (!release) std::this_thread::sleep_for(1ms);
  }, MailOutbox::Kind::kOther);
  EXPECT_FALSE(outbox.mail_on_its_way());
  outbox.post([](std::stop_token) {});
  EXPECT_TRUE(outbox.mail_on_its_way());
  release = true;
  ASSERT_TRUE(outbox.wait_idle(10s));
  EXPECT_FALSE(outbox.mail_on_its_way());
}

// Closing while a mail waits on a relay: the job in progress is asked to stop and gives up,
// what waited behind it is dropped and counted, and nothing runs afterwards.
TEST(MailOutbox, StopEndsTheJobInProgressAndDropsTheRest) {
  MailOutbox outbox;
  std::atomic<bool> started{false};
  std::atomic<bool> saw_stop{false};
  std::atomic<int> later_ran{0};
  outbox.post([&](std::stop_token stop) {
    started = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);  // a relay's wait
    saw_stop = true;
  });
  for (int i = 0; i < 3; ++i) outbox.post([&](std::stop_token) { ++later_ran; });
  while (!started) std::this_thread::sleep_for(1ms);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(outbox.stop(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_TRUE(saw_stop);
  EXPECT_EQ(later_ran, 0);
  EXPECT_EQ(outbox.dropped(), 3);
  outbox.post([&](std::stop_token) { ++later_ran; });
  EXPECT_EQ(outbox.dropped(), 4);
  EXPECT_EQ(later_ran, 0);
}

// A job that ignores the stop (a step that cannot be cut short) is not waited for past the
// grace: the window's close stays quick.
TEST(MailOutbox, AJobThatDoesNotStopIsNotWaitedForPastTheGrace) {
  std::atomic<bool> release{false};
  auto outbox = std::make_unique<MailOutbox>();
  outbox->post([&](std::stop_token) {
    while (!release) std::this_thread::sleep_for(5ms);
  });
  std::this_thread::sleep_for(20ms);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(outbox->stop(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  release = true;
  // The detached thread still uses the outbox until its job returns: let it.
  std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace brimlow
