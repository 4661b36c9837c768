#pragma once
// Runs web_request with every output variable preset to a marker, so a test sees exactly
// which outputs a call wrote, how long it took and how far its memory grew.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "http/web_request.h"
#include "tests/support/process_memory.h"

namespace brimlow::testing_support {

inline const Text kUnwritten = "<unwritten>";

// The process's own anonymous memory in KiB, 0 when unknown.
inline long rss_anon_kb() { return private_memory_kb(); }

struct Outcome {
  Text body = kUnwritten;
  Text status = kUnwritten;
  Text headers = kUnwritten;
  Text cookies_out;
  Text location = kUnwritten;
  Bytes body_bytes = {'<', '>'};
  double seconds = 0;
  long rss_growth_kb = 0;  // the most RssAnon rose above its value at the call, sampled
};

// `cookies_out_start` presets cookies_out: the merge rewrites a non-empty start even when
// no cookie arrives, so only calls that must leave it untouched preset the marker.
inline Outcome call_web_request(WebRequestArgs args, const Text& cookies_out_start = {}) {
  Outcome out;
  out.cookies_out = cookies_out_start;
  args.status_out = &out.status;
  args.headers_out = &out.headers;
  args.cookies_out = &out.cookies_out;
  args.location_out = &out.location;
  args.body_bytes_out = &out.body_bytes;
  const auto start = std::chrono::steady_clock::now();
  const long rss_at_start = rss_anon_kb();
  // Memory is sampled beside the call while it runs.
  std::atomic<bool> running{true};
  long rss_growth_kb = 0;
  std::thread sampler([&] {
    while (running) {
      rss_growth_kb = std::max(rss_growth_kb, rss_anon_kb() - rss_at_start);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  out.body = web_request(args);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  running = false;
  sampler.join();
  out.rss_growth_kb = std::max(rss_growth_kb, rss_anon_kb() - rss_at_start);
  return out;
}

inline Text bytes_as_text(const Bytes& bytes) { return Text(bytes.begin(), bytes.end()); }

}  // namespace brimlow::testing_support
