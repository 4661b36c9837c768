// The monitor engine's own cost and the alert path:
//  - one pass over 1,000 rows at a local site that answers at once, one check at a time and
//    16 side by side, next to the same number of bare web_request calls (the engine should
//    add next to nothing);
//  - from the failing check's verdict to the alert accepted by a local aiosmtpd relay.
//
//   build/bench/bench_monitor
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "bench/local_http_peer.h"
#include "bench/pass_at_a_time.h"
#include "mail/credential.h"
#include "monitor/alert_mail.h"
#include "monitor/check_driver.h"
#include "monitor/monitor_engine.h"
#include "monitor/monitor_model.h"
#include "tests/mail/capture_smtp_server.h"

namespace {

using brimlow::bench::LocalHttpPeer;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000;

// Counts the verdicts, and hands each to `on_check` (the engine's thread).
class Verdicts final : public brimlow::CheckEvents {
 public:
  using OnCheck = std::function<void(const brimlow::CountedCheck&)>;
  explicit Verdicts(OnCheck on_check = {}) : on_check_(std::move(on_check)) {}
  void check_counted(const brimlow::CountedCheck& check) override {
    if (check.status != brimlow::kStatusOk) ++failed;
    if (on_check_) on_check_(check);
  }
  void pass_counted() override {}
  void pass_abandoned() override {}
  int failed = 0;  // the engine's thread only, read once the pass is over

 private:
  OnCheck on_check_;
};

void BM_MonitorPass(benchmark::State& state) {
  const int parallel = static_cast<int>(state.range(0));
  LocalHttpPeer peer(true);
  brimlow::MonitorModel model;
  for (int i = 0; i < kRows; ++i) model.add_row(static_cast<std::uint64_t>(i + 1), peer.url());
  Verdicts verdicts;
  brimlow::bench::PassAtATime pass(model);
  brimlow::MonitorEngine engine(model, brimlow::network_checks(), verdicts, pass,
                                [parallel] { return parallel; });
  for (auto _ : state) pass.run(engine);
  if (verdicts.failed != 0) state.SkipWithError("a check failed");
  state.SetItemsProcessed(state.iterations() * kRows);
}
// Real time: the checks run on the engine's thread, not the one the benchmark times.
BENCHMARK(BM_MonitorPass)
    ->ArgName("parallel")
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

void BM_BareWebRequests(benchmark::State& state) {
  LocalHttpPeer peer(true);
  brimlow::WebRequestArgs args;
  args.url = peer.url();
  args.timeout_seconds = brimlow::kCheckTimeoutSeconds;
  brimlow::Text status;
  args.status_out = &status;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) benchmark::DoNotOptimize(brimlow::web_request(args));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareWebRequests)->Unit(benchmark::kMillisecond)->MinTime(3);

// Manual time: from the failing check's verdict to send_alert's return, the relay having
// accepted the message.
void BM_FailureToAlertAccepted(benchmark::State& state) {
  LocalHttpPeer failing(true, "HTTP/1.1 500 Internal Server Error");
  const std::filesystem::path mail_dir =
      std::filesystem::temp_directory_path() / "brimlow-bench-monitor-mail";
  std::filesystem::create_directories(mail_dir);
  brimlow::MailAccount account{"127.0.0.1", 0, "bench@brimlow.test", "", "brimlow.test", 42,
                               "http://brimlow.test/", "http://brimlow.test/contact"};
  account.credential =
      brimlow::make_stored_credential("bench-password", account.key_source, account.xor_constant);
  brimlow::testing_support::CaptureSmtpServer relay(mail_dir.string(), account.sender,
                                                    "bench-password");
  account.port = relay.port();
  if (account.port == 0) {
    state.SkipWithError("aiosmtpd did not start");
    return;
  }
  brimlow::MonitorModel model;
  model.add_row(1, failing.url());
  model.set_settings({0, "", "me@home.test"});
  brimlow::SmtpConnection connection;
  brimlow::AlertMailer mailer([&model] { return model.settings().mailbox; }, connection, account);
  double seconds = 0;
  Verdicts verdicts([&](const brimlow::CountedCheck& check) {
    if (!check.shared_alert) return;
    const Clock::time_point judged = Clock::now();
    mailer.send_alert(check.url, check.status);
    seconds = std::chrono::duration<double>(Clock::now() - judged).count();
  });
  brimlow::bench::PassAtATime pass(model);
  brimlow::MonitorEngine engine(model, brimlow::network_checks(), verdicts, pass);
  for (auto _ : state) {
    // Every iteration is a first failure after a success.
    model.set_counters({0, 0, 0});
    pass.run(engine);
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(mail_dir);
}
BENCHMARK(BM_FailureToAlertAccepted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
