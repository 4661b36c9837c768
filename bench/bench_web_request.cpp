// web_request against a local peer that answers at once, next to a bare libcurl loop that
// opens a fresh connection per request (the request routine opens a fresh session per call,
// so this is the fair baseline); the monitor's HTTPS check with its details (the site's
// certificate read in the handshake) against without; and how long a stop request takes to
// end a request to a host that never answers.
//
//   build-*/bench/bench_web_request
//   build-*/bench/bench_web_request --benchmark_filter=HttpsCheckDetailsCost --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <time.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "bench/local_http_peer.h"
#include "http/web_request.h"
#include "tests/http/test_authority.h"
#include "tests/http/tls_site.h"

namespace {

using brimlow::bench::LocalHttpPeer;

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareCurlFreshConnection(benchmark::State& state) {
  LocalHttpPeer peer(true);
  const std::string url = peer.url();
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) state.SkipWithError("bare request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlFreshConnection)->Unit(benchmark::kMicrosecond);

// Argument 1 is the monitor's call, which keeps no body.
void BM_WebRequest(benchmark::State& state) {
  LocalHttpPeer peer(true);
  brimlow::WebRequestArgs args;
  args.url = peer.url();
  args.timeout_seconds = 3;
  args.discard_body = state.range(0) != 0;
  brimlow::Text status;
  args.status_out = &status;
  for (auto _ : state) {
    benchmark::DoNotOptimize(brimlow::web_request(args));
    if (status != "200 OK") state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebRequest)->ArgName("discard_body")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A local HTTPS site with a certificate from an authority made here.
struct LocalHttpsSite {
  brimlow::testing_support::TestAuthority authority;
  brimlow::testing_support::TlsSite site{authority.issue(
      "IP:127.0.0.1", brimlow::testing_support::utc_now() - 86400,
      brimlow::testing_support::utc_now() + 30 * 86400)};
  bool ready() const { return authority.ready() && site.ready(); }

  // The monitor's check (no body kept), with the details the certificate warnings need or
  // without; false when it did not pass (or gave no certificate when asked for one).
  bool check(bool with_details) const {
    brimlow::WebRequestArgs args;
    args.url = site.url();
    args.timeout_seconds = 3;
    args.test_ca_file = authority.ca_file();
    args.discard_body = true;
    brimlow::Text status;
    args.status_out = &status;
    brimlow::CheckDetails details;
    if (with_details) args.details_out = &details;
    brimlow::web_request(args);
    return status == "200 OK" && (!with_details || !details.certificates.empty());
  }
};

// Argument 1: with the details. items_per_second: checks per second of wall-clock time;
// "CPU": this thread's per check (the site's own work is not in it).
void BM_HttpsCheck(benchmark::State& state) {
  const LocalHttpsSite https;
  if (!https.ready()) {
    state.SkipWithError("no local HTTPS site");
    return;
  }
  for (auto _ : state) {
    if (!https.check(state.range(0) != 0)) state.SkipWithError("check failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpsCheck)
    ->ArgName("details")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The same two checks side by side, in turns (without, with, with, without), so a machine
// whose load changes meanwhile weighs on both alike: per check, this thread's CPU and the
// wall clock of each, and their ratios (with / without).
void BM_HttpsCheckDetailsCost(benchmark::State& state) {
  const LocalHttpsSite https;
  if (!https.ready()) {
    state.SkipWithError("no local HTTPS site");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double cpu[2] = {0, 0};
  double wall[2] = {0, 0};
  long long turn = 0;
  for (auto _ : state) {
    const bool with_details = (turn % 4 == 1) || (turn % 4 == 2);
    ++turn;
    const double cpu_start = thread_cpu_seconds();
    const Clock::time_point wall_start = Clock::now();
    if (!https.check(with_details)) state.SkipWithError("check failed");
    wall[with_details] += std::chrono::duration<double>(Clock::now() - wall_start).count();
    cpu[with_details] += thread_cpu_seconds() - cpu_start;
  }
  const double each = static_cast<double>(state.iterations()) / 2;
  state.counters["cpu_us_without"] = cpu[0] / each * 1e6;
  state.counters["cpu_us_with"] = cpu[1] / each * 1e6;
  state.counters["cpu_ratio"] = cpu[1] / cpu[0];
  state.counters["checks_per_s_without"] = each / wall[0];
  state.counters["checks_per_s_with"] = each / wall[1];
  state.counters["rate_ratio"] = wall[0] / wall[1];
}
BENCHMARK(BM_HttpsCheckDetailsCost)->Iterations(4000)->Unit(benchmark::kMicrosecond);

void BM_StopWhileHostSilent(benchmark::State& state) {
  LocalHttpPeer peer(false);
  brimlow::WebRequestArgs args;
  args.url = peer.url();
  args.timeout_seconds = 30;
  using Clock = std::chrono::steady_clock;
  double longest_ms = 0;
  for (auto _ : state) {
    std::stop_source stop;
    args.stop = stop.get_token();
    Clock::time_point stopped_at;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stopped_at = Clock::now();
      stop.request_stop();
    });
    brimlow::web_request(args);
    const Clock::time_point ended = Clock::now();
    stopper.join();
    longest_ms = std::max(
        longest_ms, std::chrono::duration<double, std::milli>(ended - stopped_at).count());
  }
  state.counters["longest_stop_ms"] = longest_ms;
}
BENCHMARK(BM_StopWhileHostSilent)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
