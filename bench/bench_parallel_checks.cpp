// Checks side by side (ParallelChecks) against bare libcurl, in one run, with local peers
// in a child process (bench/peer_process.h), so the CPU clock is the checking side's only:
//  - 500 rows at peers that answer at once: a bare easy loop (one handle and one fresh
//    connection per request, status only) and ParallelChecks with one check in flight,
//    side by side in slices of 25 rows: checks per second and CPU per check;
//  - 300 rows whose peers answer after 300 ms, 16 in flight: the pass time against the
//    ideal (rows x delay / 16), and again with one row at a host that never answers;
//  - CPU per check with 16 in flight against a bare multi loop at the same concurrency;
//  - the process's peak resident memory over a pass of 10,000 rows with 16 in flight.
// The rows are spread over 32 peers (ports), as a real list spreads over hosts: at most six
// connections go to one host. A ratio is the median over the pairs (one pass of each loop,
// interleaved by slices): a load spike of a shared machine moves it little. The ratio over
// all pairs together is shown beside it.
//
//   build/bench/bench_parallel_checks
//   build/bench/bench_parallel_checks --pairs 50 --memory-rows 50000   (a longer run)
#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/peer_process.h"
#include "http/parallel_checks.h"
#include "http/web_request.h"

namespace {

using brimlow::bench::PeerProcess;
using brimlow::bench::PeerSpec;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPeersPerKind = 32;
constexpr int kCheckTimeoutSeconds = 3;  // as the monitor's checks

struct Options {
  int fast_rows = 500;
  int pairs = 20;        // of each paired comparison
  int slow_rows = 300;
  int delay_ms = 300;
  int wide = 16;         // checks in flight for the wide figures
  int cpu_rows = 1000;   // per pass of the wide CPU comparison
  int memory_rows = 10000;
};

void usage() {
  std::fprintf(stderr,
               "bench_parallel_checks [--rows N] [--pairs N] [--slow-rows N] [--delay-ms N]\n"
               "                      [--wide N] [--cpu-rows N] [--memory-rows N]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) usage();
    const std::string name = argv[i];
    const int value = std::atoi(argv[++i]);
    if (value < 1) usage();
    if (name == "--rows") options.fast_rows = value;
    else if (name == "--pairs") options.pairs = value;
    else if (name == "--slow-rows") options.slow_rows = value;
    else if (name == "--delay-ms") options.delay_ms = value;
    else if (name == "--wide") options.wide = std::min(value, 64);
    else if (name == "--cpu-rows") options.cpu_rows = value;
    else if (name == "--memory-rows") options.memory_rows = value;
    else usage();
  }
  return options;
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A field of /proc/self/status in MiB (VmRSS: now, VmHWM: the peak so far).
double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024;
  }
  return 0;
}

// Resets VmHWM to the resident size now (Linux 4.0 on).
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Pass {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of the whole process
  int failed = 0;
  std::string failure;  // the first failure text
  Pass& operator+=(const Pass& other) {  // sums; keeps the first failure
    wall += other.wall;
    cpu += other.cpu;
    failed += other.failed;
    if (failure.empty()) failure = other.failure;
    return *this;
  }
};

template <typename Run>
Pass timed(Run run) {
  Pass pass;
  const double cpu_start = process_cpu_seconds();
  const Clock::time_point wall_start = Clock::now();
  run(pass);
  pass.wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  pass.cpu = process_cpu_seconds() - cpu_start;
  return pass;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// One bare request's handle: its own fresh connection, closed after, body thrown away.
CURL* bare_handle(const std::string& url) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(4 * kCheckTimeoutSeconds));
  return easy;
}

void count_bare(CURL* easy, CURLcode code, Pass& pass) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200) {
    if (pass.failure.empty()) pass.failure = curl_easy_strerror(code);
    ++pass.failed;
  }
}

Pass bare_easy_pass(const std::vector<std::string>& urls) {
  return timed([&](Pass& pass) {
    for (const std::string& url : urls) {
      CURL* easy = bare_handle(url);
      count_bare(easy, curl_easy_perform(easy), pass);
      curl_easy_cleanup(easy);
    }
  });
}

// Up to `wide` bare requests at once over one multi handle, six connections per host.
Pass bare_multi_pass(const std::vector<std::string>& urls, int wide) {
  return timed([&](Pass& pass) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    std::size_t next = 0;
    int running = 0;
    int in_flight = 0;
    while (next < urls.size() || in_flight > 0) {
      while (in_flight < wide && next < urls.size()) {
        curl_multi_add_handle(multi, bare_handle(urls[next++]));
        ++in_flight;
      }
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        count_bare(easy, message->data.result, pass);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        --in_flight;
      }
      // Wait only when no more may start: otherwise start the next ones first.
      if (in_flight >= wide || (next >= urls.size() && in_flight > 0)) {
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
    }
    curl_multi_cleanup(multi);
  });
}

// A pass as the engine runs one: up to `wide` checks in flight, the next row started as
// soon as one finishes. The rows' addresses are kept as a list keeps them; each check's
// arguments are made when it starts.
Pass parallel_pass(brimlow::ParallelChecks& checks, const std::vector<std::string>& urls,
                   int wide) {
  return timed([&](Pass& pass) {
    std::size_t next = 0;
    std::size_t done = 0;
    while (done < urls.size()) {
      while (checks.in_flight() < static_cast<std::size_t>(wide) && next < urls.size()) {
        brimlow::WebRequestArgs args;
        args.url = urls[next];
        args.timeout_seconds = kCheckTimeoutSeconds;
        args.discard_body = true;
        checks.start(next++, args);
      }
      for (const brimlow::FinishedCheck& finished : checks.wait(std::chrono::seconds(1))) {
        ++done;
        if (finished.status != "200 OK") {
          if (pass.failure.empty()) pass.failure = finished.status;
          ++pass.failed;
        }
      }
    }
  });
}

std::vector<std::string> rows(const PeerProcess& peers, std::size_t first_peer, int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    urls.push_back(peers.url(first_peer + static_cast<std::size_t>(i) % kPeersPerKind));
  }
  return urls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Both loops over the same rows, `pairs` times. Within a pair they take turns by slices of
// `slice` rows, the one that goes first changing each slice, so a load spike of a shared
// machine (its passes are a few tenths of a second) weighs on both alike.
struct Paired {
  Pass bare;
  Pass ours;
  std::vector<double> rate_ratios;  // ours over bare, per pair
  std::vector<double> cpu_ratios;
};

template <typename Bare, typename Ours>
Paired paired(const std::vector<std::string>& urls, std::size_t slice, int pairs, Bare bare,
              Ours ours) {
  std::vector<std::vector<std::string>> slices;
  for (std::size_t first = 0; first < urls.size(); first += slice) {
    slices.emplace_back(urls.begin() + static_cast<std::ptrdiff_t>(first),
                        urls.begin() + static_cast<std::ptrdiff_t>(std::min(first + slice, urls.size())));
  }
  Paired result;
  bool bare_first = true;
  for (int i = 0; i < pairs; ++i) {
    Pass b;
    Pass o;
    for (const std::vector<std::string>& rows : slices) {
      if (bare_first) {
        b += bare(rows);
        o += ours(rows);
      } else {
        o += ours(rows);
        b += bare(rows);
      }
      bare_first = !bare_first;
    }
    result.bare += b;
    result.ours += o;
    result.rate_ratios.push_back(b.wall / o.wall);
    result.cpu_ratios.push_back(o.cpu / b.cpu);
  }
  return result;
}

int missed = 0;

void row(const std::string& figure, const std::string& measured, const std::string& target,
         int met) {  // met: 1 yes, 0 no, -1 no target
  if (met == 0) ++missed;
  std::printf("%-42s %-42s %-9s %s\n", figure.c_str(), measured.c_str(), target.c_str(),
              met < 0 ? "" : met ? "yes" : "NO");
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

void report_failures(const char* what, const Pass& pass) {
  if (pass.failed > 0) {
    std::printf("  ! %s: %d checks failed, first: %s\n", what, pass.failed,
                pass.failure.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // The peers first, before any thread: fast ones, slow ones, and one that never answers.
  std::vector<PeerSpec> specs(kPeersPerKind, PeerSpec{0, true});
  specs.insert(specs.end(), kPeersPerKind, PeerSpec{options.delay_ms, true});
  specs.push_back(PeerSpec{0, false});
  const PeerProcess peers(specs);
  const std::size_t fast = 0;
  const std::size_t slow = kPeersPerKind;
  const std::size_t dead = 2 * kPeersPerKind;

  brimlow::TransferLibrary library;
  if (!library.ready()) return 1;
  brimlow::ParallelChecks checks;
  const double rss_start = status_mib("VmRSS:");

  std::printf("%-42s %-42s %-9s %s\n", "figure", "measured", "target", "met");

  // One at a time against the bare easy loop.
  {
    const std::vector<std::string> urls = rows(peers, fast, options.fast_rows);
    const Paired p = paired(
        urls, 25, options.pairs, [&](const auto& slice) { return bare_easy_pass(slice); },
        [&](const auto& slice) { return parallel_pass(checks, slice, 1); });
    const double checks_done = static_cast<double>(urls.size()) * options.pairs;
    const double rate_ratio = p.bare.wall / p.ours.wall;
    const double cpu_ratio = p.ours.cpu / p.bare.cpu;
    row(format("checks/s, %.0f rows, bare easy loop", options.fast_rows),
        format("%.0f/s", checks_done / p.bare.wall), "", -1);
    row("checks/s, ParallelChecks N = 1",
        format("%.0f/s = %.2fx (all pairs %.2fx)", checks_done / p.ours.wall,
               median(p.rate_ratios), rate_ratio),
        ">= 1.0x", median(p.rate_ratios) >= 1.0);
    row("CPU per check, bare easy loop", format("%.0f us", p.bare.cpu / checks_done * 1e6), "",
        -1);
    row("CPU per check, ParallelChecks N = 1",
        format("%.0f us = %.2fx (all pairs %.2fx)", p.ours.cpu / checks_done * 1e6,
               median(p.cpu_ratios), cpu_ratio),
        "<= 1.1x", median(p.cpu_ratios) <= 1.1);
    report_failures("easy loop", p.bare);
    report_failures("N = 1", p.ours);
  }

  // Slow peers, many at once: the pass time against the ideal, without and with a dead host.
  {
    std::vector<std::string> urls = rows(peers, slow, options.slow_rows);
    const double ideal = options.slow_rows * options.delay_ms / 1000.0 / options.wide;
    const Pass pass = parallel_pass(checks, urls, options.wide);
    row(format("pass, %.0f rows x %.0f ms, N = %.0f", options.slow_rows, options.delay_ms,
               options.wide),
        format("%.2f s = %.2fx ideal %.2f s", pass.wall, pass.wall / ideal, ideal), "<= 1.3x",
        pass.wall / ideal <= 1.3);
    report_failures("slow pass", pass);
    urls[urls.size() / 2] = peers.url(dead);
    const Pass with_dead = parallel_pass(checks, urls, options.wide);
    row("  the same with one dead host among them",
        format("%.2f s = %.2fx ideal", with_dead.wall, with_dead.wall / ideal), "", -1);
    if (with_dead.failed != 1) report_failures("slow pass with a dead host", with_dead);
    else std::printf("  (the dead host's check failed with %.3s)\n", with_dead.failure.c_str());
  }

  // Many at once at peers that answer at once: CPU against the bare multi loop.
  {
    const std::vector<std::string> urls = rows(peers, fast, options.cpu_rows);
    const Paired p = paired(
        urls, 125, options.pairs,
        [&](const auto& slice) { return bare_multi_pass(slice, options.wide); },
        [&](const auto& slice) { return parallel_pass(checks, slice, options.wide); });
    const double checks_done = static_cast<double>(urls.size()) * options.pairs;
    const double cpu_ratio = p.ours.cpu / p.bare.cpu;
    row(format("CPU per check, bare multi loop, N = %.0f", options.wide),
        format("%.0f us (%.0f checks/s)", p.bare.cpu / checks_done * 1e6,
               checks_done / p.bare.wall),
        "", -1);
    row(format("CPU per check, ParallelChecks N = %.0f", options.wide),
        format("%.0f us = %.2fx (all pairs %.2fx)", p.ours.cpu / checks_done * 1e6,
               median(p.cpu_ratios), cpu_ratio),
        "<= 1.1x", median(p.cpu_ratios) <= 1.1);
    report_failures("multi loop", p.bare);
    report_failures("N = wide", p.ours);
  }

  // Memory last, since its 10,000 connections leave as many sockets waiting out their close
  // in the system, which slows the connects of whatever comes next. Its peak is its own:
  // the process's peak is reset to what it holds now before the pass.
  {
    reset_peak();
    const double rss_before = status_mib("VmRSS:");
    const std::vector<std::string> urls = rows(peers, fast, options.memory_rows);
    const Pass pass = parallel_pass(checks, urls, options.wide);
    const double peak = status_mib("VmHWM:");
    row(format("peak RSS, %.0f rows, N = %.0f", options.memory_rows, options.wide),
        format("%.1f MiB (%.1f before, %.1f at start)", peak, rss_before, rss_start),
        "< 40 MiB", peak < 40);
    report_failures("memory pass", pass);
  }

  std::printf(missed == 0 ? "every target met\n" : "%d target(s) missed\n", missed);
  return 0;
}
