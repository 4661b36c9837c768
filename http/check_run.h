#pragma once
// One check as web_request makes it, taken a step at a time so that whoever drives the
// transfers can run many side by side: the first hop's exchange, then on each finished
// exchange a verdict (the check fails, follows a redirect with a next exchange, or reports
// its response). The outputs go where the arguments point, as web_request writes them.

#include <optional>
#include <string>

#include "base/text.h"
#include "http/curl_exchange.h"
#include "http/web_request.h"

namespace brimlow {

class CheckRun {
 public:
  // Everything before the network: the address, the header block, the first exchange. A
  // check that fails here is finished at once. `args` must outlive the run.
  explicit CheckRun(const WebRequestArgs& args);

  bool finished() const { return finished_; }

  // While not finished: the exchange to run next. Its deadline is the whole check's; the
  // caller may move it on by time the check spent waiting for a connection.
  ExchangeRequest& next_exchange() { return request_; }

  // The outcome of next_exchange(): ends the check or sets the next hop.
  void take(const ExchangeResult& result);

  // Once finished: the body text (empty for a failure or a discarded body).
  Text body() const { return body_; }

 private:
  void fail(RequestFailure failure);
  void report(const ExchangeResult& result);

  const WebRequestArgs& args_;
  ExchangeRequest request_;
  bool secure_ = false;
  std::string base_url_;
  std::string first_origin_;
  int redirects_ = 0;
  bool finished_ = false;
  Text body_;
};

}  // namespace brimlow
