#include "http/web_request.h"

#include <curl/curl.h>

#include <optional>
#include <stop_token>

#include "http/check_run.h"
#include "http/curl_exchange.h"
#include "http/exchange_multi.h"
#include "platform/tls_trust.h"

namespace brimlow {

// One check on a multi handle of its own: each exchange runs alone in it until it ends.
Text web_request(const WebRequestArgs& args) {
  CheckRun run(args);
  if (run.finished()) return run.body();
  ExchangeMulti multi;
  // Wakes the wait, wherever it is, so that the loop sees the request.
  const std::stop_callback on_stop(args.stop, [&multi] { multi.wake(); });
  while (!run.finished()) {
    Exchange exchange(run.next_exchange(), multi.handle());
    const std::vector<Exchange*> running{&exchange};
    while (!exchange.done()) {
      multi.step(running, args.stop.stop_requested());
      if (!exchange.done()) multi.wait(running, Clock::time_point::max());
    }
    run.take(exchange.finish());
  }
  return run.body();
}

// OpenSSL first, so that curl's set-up finds it started without any configuration file.
TransferLibrary::TransferLibrary()
    : ready_((start_tls_library(), curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)) {}

TransferLibrary::~TransferLibrary() {
  if (ready_) curl_global_cleanup();
}

}  // namespace brimlow
