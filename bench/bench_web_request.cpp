// web_request against a local peer that answers at once, next to a bare libcurl loop that
// opens a fresh connection per request (the request routine opens a fresh session per call,
// so this is the fair baseline); the monitor's HTTPS check with its details (the site's
// certificate read in the handshake) against without; and the pump's longest gap while a
// host never answers.
//
//   build-*/bench/bench_web_request
//   build-*/bench/bench_web_request --benchmark_filter=HttpsCheck --benchmark_repetitions=10
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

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
  int pumps = 0;
  args.pump = [&] { ++pumps; };
  for (auto _ : state) {
    benchmark::DoNotOptimize(brimlow::web_request(args));
    if (status != "200 OK") state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["pumps_per_request"] =
      benchmark::Counter(static_cast<double>(pumps) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WebRequest)->ArgName("discard_body")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The monitor's HTTPS check (no body kept) of a site in this process, with the details the
// certificate warnings need (argument 1) or without. items_per_second: checks per second
// of wall-clock time; "CPU": this thread's per check (the site's own work is not in it).
void BM_HttpsCheck(benchmark::State& state) {
  using brimlow::testing_support::utc_now;
  brimlow::testing_support::TestAuthority authority;
  brimlow::testing_support::TlsSite site(
      authority.issue("IP:127.0.0.1", utc_now() - 86400, utc_now() + 30 * 86400));
  if (!authority.ready() || !site.ready()) {
    state.SkipWithError("no local HTTPS site");
    return;
  }
  brimlow::WebRequestArgs args;
  args.url = site.url();
  args.timeout_seconds = 3;
  args.test_ca_file = authority.ca_file();
  args.discard_body = true;
  brimlow::Text status;
  args.status_out = &status;
  brimlow::CheckDetails details;
  if (state.range(0) != 0) args.details_out = &details;
  for (auto _ : state) {
    brimlow::web_request(args);
    if (status != "200 OK") state.SkipWithError("check failed");
    if (state.range(0) != 0 && !details.certificate) state.SkipWithError("no certificate");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpsCheck)
    ->ArgName("details")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PumpGapWhileHostSilent(benchmark::State& state) {
  LocalHttpPeer peer(false);
  brimlow::WebRequestArgs args;
  args.url = peer.url();
  args.timeout_seconds = 1;
  using Clock = std::chrono::steady_clock;
  double longest_ms = 0;
  for (auto _ : state) {
    Clock::time_point last = Clock::now();
    args.pump = [&] {
      const Clock::time_point now = Clock::now();
      longest_ms =
          std::max(longest_ms, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    };
    brimlow::web_request(args);
    longest_ms = std::max(
        longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
  }
  state.counters["longest_pump_gap_ms"] = longest_ms;
}
BENCHMARK(BM_PumpGapWhileHostSilent)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
