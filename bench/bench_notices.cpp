// What the engine and the notices cost per check: one pass of the monitor engine (its own
// thread, one check at a time) over 500 rows at a local site that answers at once, with the
// notices, the robots and the settings file as the program wires them, paired with one pass
// of a bare libcurl easy loop over the same site:
//  settings:0  no settings file at any place;
//  settings:1  a settings file that names a robot (all rows pass, so it is never posted to);
//  settings:2  the same file read at every check, as before the settings were kept;
//  settings:3  the engine without any notices: what the engine and the request routine cost.
// The CPU time is the whole process's (the local site's thread included, the same for both
// loops of a pair), so other work on a shared machine does not count, and the two passes of
// a pair run back to back, under the same load. Counters: bare_us and loop_us, CPU per
// check; ratio, engine over bare over all pairs; ratio_median, of the pairs; speed, the
// engine's checks per second over the bare loop's (wall clock, all pairs).
//
//   build/bench/bench_notices
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/text_ops.h"
#include "bench/local_http_peer.h"
#include "bench/pass_at_a_time.h"
#include "mail/settings_file.h"
#include "monitor/check_driver.h"
#include "monitor/monitor_engine.h"
#include "monitor/monitor_model.h"
#include "monitor/notices.h"
#include "notify/robots.h"
#include "notify/settings_cache.h"
#include "platform/private_files.h"

namespace {

using brimlow::bench::LocalHttpPeer;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 500;

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The engine without notices: only the verdicts are counted.
struct VerdictsOnly final : brimlow::CheckEvents {
  void check_counted(const brimlow::CountedCheck& check) override {
    if (check.status != brimlow::kStatusOk) ++failed;
  }
  void pass_counted() override {}
  void pass_abandoned() override {}
  std::atomic<int> failed{0};
};

// A scratch folder with the program's four places in it, the file written or not.
class SettingsPlaces {
 public:
  explicit SettingsPlaces(bool with_robot)
      : root_(std::filesystem::temp_directory_path() /
              ("brimlow-bench-notices-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(root_ / "program");
    std::filesystem::create_directories(root_ / "config");
    const auto in = [this](const char* folder, const char* name) {
      return (root_ / folder / name).string();
    };
    paths_ = brimlow::settings_file_paths(
        {{in("program", brimlow::kSettingsFileName), in("program", brimlow::kPortableAccountFileName)},
         {in("config", brimlow::kSettingsFileName), in("config", brimlow::kUserAccountFileName)}});
    if (with_robot) {
      brimlow::write_private_file(paths_[2],
                                  "wecom_webhook = https://robot.test/send?key=bench\n"
                                  "robot_keyword = 监控\n");
    }
  }
  ~SettingsPlaces() { std::filesystem::remove_all(root_); }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::filesystem::path root_;
  std::vector<std::string> paths_;
};

// One pass of bare libcurl requests, a fresh connection each, as web_request opens.
bool bare_pass(const std::string& url) {
  bool all_ok = true;
  for (int i = 0; i < kRows; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    all_ok = curl_easy_perform(easy) == CURLE_OK && all_ok;
    curl_easy_cleanup(easy);
  }
  return all_ok;
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

enum Settings { kNoFile, kRobotFile, kRobotFileReadEveryCheck, kWithoutNotices };

void BM_LoopAgainstBareLibcurl(benchmark::State& state) {
  const auto settings = static_cast<Settings>(state.range(0));
  LocalHttpPeer peer(true);
  SettingsPlaces places(settings != kNoFile);
  brimlow::MonitorModel model;
  for (int i = 0; i < kRows; ++i) model.add_row(static_cast<std::uint64_t>(i + 1), peer.url());
  std::atomic<int> posts{0};
  brimlow::Robots robots(
      [&posts](const brimlow::RobotRequest&, const std::stop_token&) {
        ++posts;
        return brimlow::RobotReply{"200 OK", 200, R"({"errcode":0})"};
      },
      brimlow::AlertLog());
  brimlow::NotifySettingsCache cache(places.paths());
  brimlow::Notices::SettingsSource source = [&cache] { return cache.current(); };
  if (settings == kRobotFileReadEveryCheck) {
    source = [&places] { return brimlow::read_notify_settings(places.paths()); };
  }
  brimlow::Notices notices(source, {}, robots, brimlow::AlertLog(),
                           brimlow::NoticeFrame{"bench", [](std::int64_t) { return "t"; }},
                           [] { return brimlow::Robots::unix_ms_now() / 1000; });
  VerdictsOnly verdicts;
  brimlow::bench::PassAtATime passes(model);
  brimlow::MonitorEngine engine(
      model, brimlow::network_checks(),
      settings == kWithoutNotices ? static_cast<brimlow::CheckEvents&>(verdicts) : notices,
      passes, [] { return 1; });
  // Each iteration is one pass of each, the one that goes first taking turns: the ratio
  // of a pair is measured under the same load on the machine.
  std::vector<double> ratios;
  double bare_seconds = 0;
  double loop_seconds = 0;
  double bare_wall = 0;
  double loop_wall = 0;
  bool bare_ok = true;
  for (auto _ : state) {
    const bool bare_first = ratios.size() % 2 == 0;
    double bare = 0;
    double monitored = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const double before = process_cpu_seconds();
      const Clock::time_point began = Clock::now();
      if ((turn == 0) == bare_first) {
        bare_ok = bare_pass(peer.url()) && bare_ok;
        bare = process_cpu_seconds() - before;
        bare_wall += std::chrono::duration<double>(Clock::now() - began).count();
      } else {
        passes.run(engine);
        monitored = process_cpu_seconds() - before;
        loop_wall += std::chrono::duration<double>(Clock::now() - began).count();
      }
    }
    bare_seconds += bare;
    loop_seconds += monitored;
    ratios.push_back(monitored / bare);
  }
  if (!bare_ok || verdicts.failed != 0 || posts != 0 ||
      model.counters().failure_count != 0 || passes.passes() != 1) {
    state.SkipWithError("a check failed");
  }
  if (settings == kRobotFile && cache.current().settings.robots.size() != 1) {
    state.SkipWithError("the robot was not read");
  }
  const double all_checks = static_cast<double>(state.iterations()) * kRows;
  state.counters["bare_us"] = bare_seconds / all_checks * 1e6;
  state.counters["loop_us"] = loop_seconds / all_checks * 1e6;
  state.counters["ratio"] = loop_seconds / bare_seconds;
  state.counters["ratio_median"] = median(ratios);
  state.counters["speed"] = bare_wall / loop_wall;
}

BENCHMARK(BM_LoopAgainstBareLibcurl)
    ->ArgName("settings")
    ->Arg(kNoFile)
    ->Arg(kRobotFile)
    ->Arg(kRobotFileReadEveryCheck)
    ->Arg(kWithoutNotices)
    ->MeasureProcessCPUTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
