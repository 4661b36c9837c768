// The periodic event's way to its handler, without a toolkit: a queue of posted calls that
// the test dispatches, and a count of the handler's runs after every step.

#include "shell/periodic_event_gate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace brimlow {
namespace {

struct GateCase {
  const char* name;
  // One letter per step: P a period elapses, D the queue is dispatched, O a box opens,
  // C a box closes, X the period changes (the waiting event is dropped).
  const char* steps;
  // The handler's run count after each step.
  const char* runs;
};

class PeriodicEventGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(PeriodicEventGateTest, RunsTheHandlerOnlyFromTheQueueAndNeverWhileABoxIsOpen) {
  std::vector<std::function<void()>> queue;
  int runs = 0;
  PeriodicEventGate gate([&] { queue.push_back([&] { gate.deliver(); }); }, [&] { ++runs; });

  std::string seen;
  for (const char* step = GetParam().steps; *step; ++step) {
    switch (*step) {
      case 'P': gate.period_elapsed(); break;
      case 'O': gate.box_opened(); break;
      case 'C': gate.box_closed(); break;
      case 'X': gate.drop(); break;
      case 'D': {
        std::vector<std::function<void()>> due;
        due.swap(queue);
        for (auto& call : due) call();
        break;
      }
    }
    seen += std::to_string(runs);
  }
  EXPECT_EQ(seen, GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodicEventGateTest,
    ::testing::Values(
        GateCase{"DeliveredThroughTheQueue", "PD", "01"},
        GateCase{"AtMostOneWaits", "PPPD", "0001"},
        GateCase{"EachPeriodAfterADelivery", "PDPD", "0112"},
        GateCase{"BoxOpenWhenThePeriodEnds", "OPDDCD", "000001"},
        GateCase{"QueuedJustBeforeTheBoxOpened", "PODCD", "00001"},
        GateCase{"ManyPeriodsUnderTheBoxGiveOne", "OPPDPCDD", "00000011"},
        // Closing the box queues the event: the code that opened the box goes on first.
        GateCase{"ClosingTheBoxRunsNothingItself", "OPC", "000"},
        GateCase{"NestedBoxesWaitForTheOuterOne", "OOPDCDCD", "00000001"},
        GateCase{"DroppedWhileTheBoxIsOpen", "OPXCD", "00000"},
        GateCase{"DroppedBeforeDelivery", "PXD", "000"},
        GateCase{"AStrayCloseOpensNothing", "CPD", "001"}),
    testing_support::CaseName());

}  // namespace
}  // namespace brimlow
