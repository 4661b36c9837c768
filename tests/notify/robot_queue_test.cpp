// One robot's queue on a clock the test moves: the rate limit with its merged summaries,
// and the retries with their growing pauses, as tables. No real waiting.

#include "notify/robot_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace brimlow {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = RobotClock::time_point;

constexpr milliseconds kTick{250};

struct Sent {
  long long at_ms;
  std::size_t messages;
  std::string text;
};

// Runs a queue from 0 to `until`: at each tick first the messages said then (numbered
// "m1", "m2", ... in order), then every send the queue lets go, answered by `answer`
// (true: delivered). Returns every attempt.
template <typename Answer>
std::vector<Sent> run(RobotLimits limits, const std::map<long long, int>& said_at_ms,
                      milliseconds until, Answer answer, std::size_t* given_up = nullptr) {
  RobotQueue queue(limits);
  std::vector<Sent> sent;
  int number = 0;
  const TimePoint start{};
  for (milliseconds t{0}; t <= until; t += kTick) {
    if (const auto said = said_at_ms.find(t.count()); said != said_at_ms.end()) {
      for (int i = 0; i < said->second; ++i) queue.push("m" + std::to_string(++number));
    }
    while (const auto out = queue.take_due(start + t)) {
      sent.push_back({t.count(), out->messages, out->text});
      if (answer(sent.size())) {
        queue.delivered();
      } else {
        const RobotQueue::Failure failure = queue.failed(start + t);
        if (failure.gave_up && given_up) *given_up += failure.given_up;
        break;
      }
    }
  }
  return sent;
}

const auto always = [](std::size_t) { return true; };

std::size_t most_in_window(const std::vector<Sent>& sent, long long window_ms) {
  std::size_t most = 0;
  for (const Sent& first : sent) {
    std::size_t in = 0;
    for (const Sent& other : sent)
      in += other.at_ms >= first.at_ms && other.at_ms < first.at_ms + window_ms;
    most = std::max(most, in);
  }
  return most;
}

// Every message said arrives once, in order, alone or inside a summary.
void expect_all_in_order(const std::vector<Sent>& sent, int said) {
  std::size_t carried = 0;
  std::string all;
  for (const Sent& s : sent) {
    carried += s.messages;
    all += s.text + "\n";
  }
  EXPECT_EQ(carried, static_cast<std::size_t>(said));
  std::size_t from = 0;
  for (int i = 1; i <= said; ++i) {
    const std::string name = "m" + std::to_string(i) + "\n";
    const std::size_t at = all.find(name, from);
    ASSERT_NE(at, std::string::npos) << name << " missing or out of order";
    from = at + name.size();
  }
}

struct LimitCase {
  const char* name;
  RobotKind kind;
  std::map<long long, int> said_at_ms;  // when, how many
  int said;
  std::size_t expected_sends;
  std::vector<std::size_t> expected_counts;  // messages per send, in order (compressed: see below)
  long long last_send_at_ms;
};

class RobotRateLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RobotRateLimitTest, NeverOverTheLimitAndNothingDropped) {
  const LimitCase& c = GetParam();
  const RobotLimits limits = robot_limits(c.kind);
  const std::vector<Sent> sent = run(limits, c.said_at_ms, seconds(200), always);
  ASSERT_EQ(sent.size(), c.expected_sends);
  std::vector<std::size_t> counts;
  for (const Sent& s : sent) counts.push_back(s.messages);
  EXPECT_EQ(counts, c.expected_counts);
  EXPECT_EQ(sent.back().at_ms, c.last_send_at_ms);
  EXPECT_LE(most_in_window(sent, 60000), limits.per_minute);
  if (limits.per_second > 0) {
    EXPECT_LE(most_in_window(sent, 1000), limits.per_second);
  }
  expect_all_in_order(sent, c.said);
}

std::vector<std::size_t> ones_then(std::size_t ones, std::vector<std::size_t> rest) {
  std::vector<std::size_t> counts(ones, 1);
  counts.insert(counts.end(), rest.begin(), rest.end());
  return counts;
}

std::map<long long, int> one_per_second(int count) {
  std::map<long long, int> said;
  for (int i = 0; i < count; ++i) said[i * 1000LL] = 1;
  return said;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RobotRateLimitTest,
    ::testing::Values(
        // 30 within a minute: 20 messages, then the other 10 as one summary when the first
        // send leaves the sliding minute.
        LimitCase{"ThirtyInAMinuteToDingTalk", RobotKind::kDingTalk, one_per_second(30), 30, 21,
                  ones_then(20, {10}), 60000},
        LimitCase{"ThirtyAtOnceToWeCom",
                  RobotKind::kWeCom,
                  {{0, 30}},
                  30,
                  21,
                  ones_then(20, {10}),
                  60000},
        // One over the limit waits and goes as it is, no summary of one.
        LimitCase{"TwentyOne", RobotKind::kWeCom, {{0, 21}}, 21, 21, ones_then(21, {}), 60000},
        // Feishu: 5 a second as well.
        LimitCase{
            "FeishuBurstOfSeven", RobotKind::kFeishu, {{0, 7}}, 7, 6, ones_then(5, {2}), 1000},
        // A message after the summary has its own slot again.
        LimitCase{"AfterTheSummary",
                  RobotKind::kDingTalk,
                  {{0, 25}, {61000, 1}},
                  26,
                  22,
                  ones_then(20, {5, 1}),
                  61000},
        // Held messages keep gathering until the limit opens.
        LimitCase{"GatheringWhileHeld",
                  RobotKind::kDingTalk,
                  {{0, 20}, {10000, 3}, {50000, 4}},
                  27,
                  21,
                  ones_then(20, {7}),
                  60000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RobotSummaryTest, NumbersEachMessageAndSaysHowMany) {
  const std::string summary = robot_summary({"a down", "b down"});
  EXPECT_NE(summary.find(" 2 "), std::string::npos) << summary;
  EXPECT_LT(summary.find("(1) a down"), summary.find("(2) b down")) << summary;
}

// A summary takes whole messages from the front while it fits the limit, to the byte.
TEST(RobotSummaryTest, TakesAsManyWholeMessagesAsFitTheLimit) {
  const std::deque<std::string> texts = {std::string(100, 'a'), std::string(100, 'b'),
                                         std::string(100, 'c'), std::string(100, 'd')};
  const std::size_t three = robot_summary({texts[0], texts[1], texts[2]}).size();
  const std::size_t two = robot_summary({texts[0], texts[1]}).size();
  EXPECT_EQ(robot_summary_fits(texts, three), 3u);
  EXPECT_EQ(robot_summary_fits(texts, three - 1), 2u);
  EXPECT_EQ(robot_summary_fits(texts, two - 1), 1u);
  EXPECT_EQ(robot_summary_fits(texts, 10), 1u) << "one message goes alone, whatever its size";
  EXPECT_EQ(robot_summary_fits(texts, 100000), 4u);
}

// Held back by the limit, a long backlog leaves as several summaries within the text limit,
// one per free slot, and every message arrives once, in order.
TEST(RobotSummaryTest, ABacklogLongerThanOnePostIsSplitInOrder) {
  RobotQueue queue(robot_limits(RobotKind::kWeCom));
  const TimePoint start{};
  for (int i = 1; i <= 60; ++i) queue.push("m" + std::to_string(i) + std::string(90, '.'));
  std::vector<Sent> sent;
  for (seconds t{0}; t <= seconds(60); t += seconds(1)) {
    while (const auto out = queue.take_due(start + t, 1000)) {
      sent.push_back({t.count() * 1000, out->messages, out->text});
      EXPECT_LE(out->text.size(), 1000u);
      queue.delivered();
    }
  }
  EXPECT_TRUE(queue.empty());
  ASSERT_GT(sent.size(), 22u) << "40 held messages of 100 bytes do not fit 2 posts";
  EXPECT_EQ(sent[20].at_ms, 60000);
  std::size_t carried = 0;
  std::string all;
  for (const Sent& s : sent) {
    carried += s.messages;
    all += s.text;
  }
  EXPECT_EQ(carried, 60u);
  std::size_t from = 0;
  for (int i = 1; i <= 60; ++i) {
    const std::string name = "m" + std::to_string(i) + ".";
    const std::size_t at = all.find(name, from);
    ASSERT_NE(at, std::string::npos) << name << " missing or out of order";
    from = at + name.size();
  }
}

struct RetryCase {
  const char* name;
  std::map<long long, int> said_at_ms;
  std::vector<bool> answers;  // per attempt; past the end: delivered
  std::vector<long long> attempts_at_s;
  std::vector<std::string> texts;  // what each attempt carried
  std::size_t given_up;
};

class RobotRetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RobotRetryTest, GrowingPausesInOrderForTenMinutes) {
  const RetryCase& c = GetParam();
  std::size_t given_up = 0;
  const std::vector<Sent> sent = run(
      robot_limits(RobotKind::kDingTalk), c.said_at_ms, seconds(700),
      [&](std::size_t attempt) { return attempt > c.answers.size() || c.answers[attempt - 1]; },
      &given_up);
  std::vector<long long> at_s;
  std::vector<std::string> texts;
  for (const Sent& s : sent) {
    at_s.push_back(s.at_ms / 1000);
    texts.push_back(s.text);
  }
  EXPECT_EQ(at_s, c.attempts_at_s);
  EXPECT_EQ(texts, c.texts);
  EXPECT_EQ(given_up, c.given_up);
}

const std::vector<bool> kNine(9, false);

INSTANTIATE_TEST_SUITE_P(
    Table, RobotRetryTest,
    ::testing::Values(RetryCase{"TwoFailuresThenDelivered",
                                {{0, 1}},
                                {false, false},
                                {0, 5, 15},
                                {"m1", "m1", "m1"},
                                0},
                      // The second message waits behind the first; it never overtakes it.
                      RetryCase{"OrderKept", {{0, 2}}, {false}, {0, 5, 5}, {"m1", "m1", "m2"}, 0},
                      RetryCase{"SaidDuringThePause",
                                {{0, 1}, {2000, 1}},
                                {false, false, true, false},
                                {0, 5, 15, 15, 20},
                                {"m1", "m1", "m1", "m2", "m2"},
                                0},
                      // 5, 10, 20, 40, 80, 160, 160 s apart, the last attempt at ten minutes, then
                      // both waiting messages are given up and a new one starts afresh.
                      RetryCase{"GivenUpAfterTenMinutes",
                                {{0, 2}, {650000, 1}},
                                kNine,
                                {0, 5, 15, 35, 75, 155, 315, 475, 600, 650},
                                {"m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m3"},
                                2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RobotRetryPauseTest, DoublesUpToItsCap) {
  EXPECT_EQ(robot_retry_pause(1), seconds(5));
  EXPECT_EQ(robot_retry_pause(2), seconds(10));
  EXPECT_EQ(robot_retry_pause(6), seconds(160));
  EXPECT_EQ(robot_retry_pause(50), seconds(160));
}

TEST(RobotQueueTest, NextDueNamesTheRetryAndTheLimit) {
  RobotQueue queue(robot_limits(RobotKind::kFeishu));
  const TimePoint start{};
  EXPECT_FALSE(queue.next_due(start));
  for (int i = 0; i < 6; ++i) queue.push("m");
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.take_due(start));
    queue.delivered();
  }
  EXPECT_FALSE(queue.take_due(start));
  EXPECT_EQ(queue.next_due(start), start + seconds(1));
  ASSERT_TRUE(queue.take_due(start + seconds(1)));
  queue.failed(start + seconds(1));
  EXPECT_EQ(queue.next_due(start + seconds(1)), start + seconds(6));
}

}  // namespace
}  // namespace brimlow
