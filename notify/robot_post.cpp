#include <string>

#include "http/web_request.h"
#include "notify/robots.h"

namespace brimlow {
namespace {

constexpr int kPostMethod = 1;  // POST in the request routine's method table
// Short: a robot that does not answer must not hold the monitor for long.
constexpr int kRobotTimeoutSeconds = 5;

// The status code of a raw response header ("HTTP/1.1 200 OK..."); 0 when there is none.
int status_code_of(const Text& headers) {
  const std::size_t space = headers.find(' ');
  if (headers.compare(0, 5, "HTTP/") != 0 || space == Text::npos || headers.size() < space + 4) {
    return 0;
  }
  int code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (headers[i] < '0' || headers[i] > '9') return 0;
    code = code * 10 + (headers[i] - '0');
  }
  return code;
}

}  // namespace

RobotPost robot_post_over_https(const Text& test_ca_file) {
  return [test_ca_file](const RobotRequest& request, const std::stop_token& stop) {
    Text status;
    Text headers;
    Bytes body;
    WebRequestArgs args;
    args.url = request.url;
    args.method_index = kPostMethod;
    args.request_body = request.body;
    args.extra_headers = "Content-Type: application/json; charset=utf-8";
    args.headers_out = &headers;
    args.status_out = &status;
    args.body_bytes_out = &body;
    args.timeout_seconds = kRobotTimeoutSeconds;
    args.no_redirect = true;  // a webhook that moves is a fault to report, not to follow
    args.auto_merge_cookies = false;
    args.stop = stop;  // the robot's thread is stopping: drop the post at once
    args.test_ca_file = test_ca_file;
    web_request(args);
    RobotReply reply;
    reply.status = status;
    reply.http_code = status_code_of(headers);
    reply.body.assign(body.begin(), body.end());
    return reply;
  };
}

}  // namespace brimlow
