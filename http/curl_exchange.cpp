#include "http/curl_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "http/certificate_capture.h"
#include "http/curl_redirect.h"
#include "platform/tls_trust.h"

namespace brimlow {
namespace {

struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

}  // namespace

// What the callbacks learn while the transfer runs.
struct TransferState {
  ExchangeResult& result;
  std::size_t body_cap = 0;
  bool keep_body = true;
  std::size_t body_received = 0;  // counted against the cap, kept or not
  curl_off_t body_size = 0;
  bool connected = false;  // the connection is set up (TLS included); the request may go
  bool tls_started = false;  // a TCP connection stands and its TLS handshake began
  bool extra_roots = false;  // the TLS context also trusts a test's own authority
  bool capture_certificate = false;
  CertificateCapture capture{};
  bool interim = false;  // the response being read is a 1xx one
  // A HEAD that carries a body goes out as a body-sending request named HEAD, which the
  // transfer library would then expect a body for: end it as soon as the header is in.
  bool end_after_header = false;
  bool ended_after_header = false;
  curl_off_t uploaded = 0;
  curl_off_t downloaded = 0;
  Clock::time_point last_activity = Clock::now();
  int sockets_opened = 0;
  curl_socket_t socket = CURL_SOCKET_BAD;  // the last one opened

  void touch() { last_activity = Clock::now(); }
  bool sending() const { return connected && uploaded < body_size; }
};

namespace {

bool is_interim_status_line(std::string_view line) {
  const std::size_t space = line.find(' ');
  return space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
}

bool is_gbk_trail_byte(unsigned char byte) {
  return byte >= 0x40 && byte != 0x7F && byte != 0xFF;
}

// Header bytes are not GBK. A lead byte without a trail byte after it (the end of a UTF-8
// value of odd length, say) would pair with whatever follows: at the line end with the CR,
// so every character-wise search over the header text would run this line into the next
// one, hiding a Location or Set-Cookie line; before a ";" it would hide a cookie's end.
// Such a byte becomes "?", as an unconvertible character does.
void keep_separators_whole(Text& line) {
  for (std::size_t pos = 0; pos < line.size();) {
    if (!is_lead_byte(static_cast<unsigned char>(line[pos]))) {
      ++pos;
    } else if (pos + 1 == line.size() ||
               !is_gbk_trail_byte(static_cast<unsigned char>(line[pos + 1]))) {
      line[pos++] = '?';
    } else {
      pos += 2;
    }
  }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  state.touch();
  ExchangeResult& result = state.result;
  if (result.header_complete) return length;  // trailers after a chunked body

  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response: only the final one's headers are reported.
    result.raw_headers.clear();
    state.interim = is_interim_status_line(line);
  }
  Text clean;
  for (char c : line) {
    if (c != '\0') clean += c;
  }
  keep_separators_whole(clean);
  result.raw_headers += clean;
  result.raw_headers += "\r\n";
  if (line.empty() && !state.interim) {
    result.header_complete = true;
    if (state.end_after_header) {
      state.ended_after_header = true;
      return 0;  // anything but `length` stops the transfer
    }
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  state.touch();
  const size_t room = state.body_cap - std::min(state.body_cap, state.body_received);
  const size_t taken = std::min(length, room);
  state.body_received += taken;
  if (state.keep_body) state.result.body.insert(state.result.body.end(), data, data + taken);
  if (length > room) return 0;  // anything but `length` stops the transfer
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& state = *static_cast<TransferState*>(user);
  if (uploaded != state.uploaded || downloaded != state.downloaded) state.touch();
  state.uploaded = uploaded;
  state.downloaded = downloaded;
  return 0;
}

int on_connected(void* user, char*, char*, int, int) {
  auto& state = *static_cast<TransferState*>(user);
  state.connected = true;
  state.touch();
  return CURL_PREREQFUNC_OK;
}

// Notes each socket curl opens for the transfer; with one only, its traffic is this
// exchange's traffic.
int on_socket_opened(void* user, curl_socket_t socket, curlsocktype purpose) {
  auto& state = *static_cast<TransferState*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    ++state.sockets_opened;
    state.socket = socket;
  }
  return CURL_SOCKOPT_OK;
}

// Where a cut or a failure happened decides which failure the caller sees.
std::optional<RequestFailure> failure_by_phase(const TransferState& state) {
  if (!state.connected || state.sending()) return RequestFailure::kSend;
  if (!state.result.header_complete) return RequestFailure::kNoResponse;
  return RequestFailure::kRead;
}

std::optional<RequestFailure> failure_of(CURLcode code, const TransferState& state) {
  if (code == CURLE_OK || state.ended_after_header) {
    return state.result.header_complete ? std::optional<RequestFailure>()
                                        : RequestFailure::kNoResponse;
  }
  if (state.result.header_complete) return RequestFailure::kRead;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PROXY:
      return RequestFailure::kSend;
    default:
      return failure_by_phase(state);
  }
}

// The request never reached a peer: no response, no connection set up, no TLS handshake
// begun (so no TCP connection stood), and curl blames the name, the connect or the clock
// (`code` is CURLE_OPERATION_TIMEDOUT for our own cuts too). Through a proxy, that is the
// proxy's name and connect, and a proxy that never opens its tunnel.
bool never_reached(CURLcode code, const TransferState& state) {
  if (state.result.header_complete || state.connected || state.tls_started) return false;
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
         code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT;
}

// Each new TLS context of a connection (curl makes one per connection, after its TCP
// connect): where the system has a chain engine (Windows), its verdict decides on the
// server's certificate; curl's own name check still follows. The certificate is read from
// this connection's own handshake.
CURLcode on_tls_context(CURL*, void* context, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  auto* tls_context = static_cast<ssl_ctx_st*>(context);
  state.tls_started = true;
  defer_to_system_verdict(tls_context, state.extra_roots);
  if (state.capture_certificate) capture_server_certificates(tls_context, &state.capture);
  return CURLE_OK;
}

template <typename T>
bool set(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool has_credentials(const Text& user, const Text& password) {
  return !user.empty() && !password.empty();
}

// Sets every option; on the first refusal returns the failure it stands for.
std::optional<RequestFailure> configure(CURL* easy, const ExchangeRequest& request,
                                        TransferState& state, curl_slist* headers,
                                        Exchange* owner) {
  const Text proxy = request.proxy.empty() || request.proxy.find("://") != Text::npos
                         ? request.proxy
                         : "http://" + request.proxy;
  // The test's authority, else the one the user named for OpenSSL, else the library's.
  const std::string ca_file = !request.ca_file.empty() ? request.ca_file : environment_ca_file();
  if (!set(easy, CURLOPT_URL, request.url.c_str()) ||
      !set(easy, CURLOPT_PROTOCOLS_STR, "http,https") ||
      !set(easy, CURLOPT_PROXY, proxy.c_str()) ||  // "" ignores proxy variables
      !set(easy, CURLOPT_NOPROXY, "") ||
      !set(easy, CURLOPT_NOSIGNAL, 1L) ||
      // Each exchange has a connection and a name lookup of its own, also beside others on
      // one multi handle: nothing is kept for a later one.
      !set(easy, CURLOPT_FRESH_CONNECT, 1L) || !set(easy, CURLOPT_FORBID_REUSE, 1L) ||
      !set(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L) ||
      !set(easy, CURLOPT_PRIVATE, static_cast<void*>(owner)) ||
      !set(easy, CURLOPT_SOCKOPTFUNCTION, on_socket_opened) ||
      !set(easy, CURLOPT_SOCKOPTDATA, &state) ||
      // A transfer that ends before its name lookup (a dead name server) would otherwise
      // wait for the lookup thread when it is done; this lets the thread finish on its own
      // instead.
      !set(easy, CURLOPT_QUICK_EXIT, 1L) ||
      // The system's own certificate store where the TLS library must be told to read it
      // (OpenSSL on Windows); elsewhere curl ignores it and reads the system's CA file.
      !set(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) ||
      (!ca_file.empty() && !set(easy, CURLOPT_CAINFO, ca_file.c_str())) ||
      !set(easy, CURLOPT_SSL_CTX_FUNCTION, on_tls_context) ||
      !set(easy, CURLOPT_SSL_CTX_DATA, &state)) {
    return RequestFailure::kConnection;
  }

  const bool head = request.method == "HEAD";
  const bool with_body = request.body && !request.body->empty();
  if (!set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) ||
      !set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) ||
      !set(easy, CURLOPT_HEADERFUNCTION, on_header) || !set(easy, CURLOPT_HEADERDATA, &state) ||
      !set(easy, CURLOPT_WRITEFUNCTION, on_body) || !set(easy, CURLOPT_WRITEDATA, &state) ||
      !set(easy, CURLOPT_NOPROGRESS, 0L) ||
      !set(easy, CURLOPT_XFERINFOFUNCTION, on_progress) ||
      !set(easy, CURLOPT_XFERINFODATA, &state) ||
      !set(easy, CURLOPT_PREREQFUNCTION, on_connected) ||
      !set(easy, CURLOPT_PREREQDATA, &state) ||
      // A HEAD response announces a body length without sending one: never wait for it.
      (head && !with_body && !set(easy, CURLOPT_NOBODY, 1L)) ||
      (!head && !with_body && !set(easy, CURLOPT_HTTPGET, 1L)) ||
      (with_body && !set(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()))) ||
      (with_body && !set(easy, CURLOPT_POSTFIELDS, request.body->data())) ||
      !set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) ||
      (!request.request_target.empty() &&
       !set(easy, CURLOPT_REQUEST_TARGET, request.request_target.c_str()))) {
    return RequestFailure::kRequest;
  }

  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
      request.deadline - Clock::now());
  const long connect_ms =
      std::max(1L, static_cast<long>(std::min(request.phase_timeout, remaining).count()));
  if (!set(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms)) return RequestFailure::kTimeouts;

  if (has_credentials(request.server_user, request.server_password) &&
      (!set(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) ||
       !set(easy, CURLOPT_USERNAME, request.server_user.c_str()) ||
       !set(easy, CURLOPT_PASSWORD, request.server_password.c_str()))) {
    return RequestFailure::kCredentials;
  }
  if (has_credentials(request.proxy_user, request.proxy_password) &&
      (!set(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) ||
       !set(easy, CURLOPT_PROXYUSERNAME, request.proxy_user.c_str()) ||
       !set(easy, CURLOPT_PROXYPASSWORD, request.proxy_password.c_str()))) {
    return RequestFailure::kCredentials;
  }

  // The cookie engine is off unless a cookie file is named, and none ever is, so there is
  // no cookie option to set. Certificates: the chain is verified against the trust store
  // and the host name against the certificate (libcurl's defaults, never switched off).
  // Revocation is not checked, with or without cookies: over OpenSSL libcurl offers no
  // best-effort check, only CURLOPT_SSL_VERIFYSTATUS, which demands a stapled OCSP status
  // and so would fail every valid certificate whose server staples none.
  if (!set(easy, CURLOPT_FOLLOWLOCATION, 0L)) return RequestFailure::kRedirectOption;
  if (!set(easy, CURLOPT_HTTPHEADER, headers)) return RequestFailure::kHeaders;
  return std::nullopt;
}

// Our header lines plus the markers that keep curl from adding headers of its own.
HeaderList build_header_list(const ExchangeRequest& request, bool& ok) {
  HeaderList list;
  ok = true;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) {
      ok = false;
      return;
    }
    list.release();
    list.reset(grown);
  };
  const bool with_body = request.body && !request.body->empty();
  if (with_body) {
    append("Content-Length: " + std::to_string(request.body->size()));
  } else if (request.empty_body_length) {
    append("Content-Length: 0");
  }
  for (const std::string& line : request.header_lines) append(line);
  for (const char* marker : {"Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"}) {
    append(marker);
  }
  return list;
}

}  // namespace

Exchange::Exchange(const ExchangeRequest& request, CURLM* multi)
    : multi_(multi),
      url_(request.url),
      phase_timeout_(request.phase_timeout),
      deadline_(request.deadline),
      state_(std::make_unique<TransferState>(TransferState{result_})),
      headers_(nullptr, curl_slist_free_all),
      easy_(nullptr, curl_easy_cleanup) {
  TransferState& state = *state_;
  state.body_cap = request.body_cap;
  state.keep_body = request.keep_body;
  state.body_size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
  state.end_after_header = request.method == "HEAD" && state.body_size > 0;
  state.extra_roots = !request.ca_file.empty();
  state.capture_certificate = request.capture_certificate;

  bool list_ok = false;
  HeaderList headers = build_header_list(request, list_ok);
  headers_.reset(headers.release());
  if (!multi_) {
    end(RequestFailure::kSession, CURLE_OK);
    return;
  }
  easy_.reset(curl_easy_init());
  if (!easy_) {
    end(RequestFailure::kRequest, CURLE_OK);
    return;
  }
  if (!list_ok) {
    end(RequestFailure::kHeaders, CURLE_OK);
    return;
  }
  if (const std::optional<RequestFailure> refused =
          configure(easy_.get(), request, state, headers_.get(), this)) {
    end(refused, CURLE_OK);
    return;
  }
  attached_ = curl_multi_add_handle(multi_, easy_.get()) == CURLM_OK;
  if (!attached_) {
    end(RequestFailure::kRequest, CURLE_OK);
    return;
  }
  state.touch();
}

Exchange::~Exchange() {
  if (attached_) curl_multi_remove_handle(multi_, easy_.get());
}

void Exchange::end(std::optional<RequestFailure> failure, CURLcode how) {
  result_.failure = failure;
  ended_ = how;
  done_ = true;
}

void Exchange::complete(CURLcode code) {
  if (!done_) end(failure_of(code, *state_), code);
}

void Exchange::abandon() {
  if (!done_) end(failure_by_phase(*state_), CURLE_RECV_ERROR);
}

void Exchange::cut_if_due(Clock::time_point now, bool stopping) {
  if (done_) return;
  if (stopping || now >= deadline_ ||
      (state_->connected && now - state_->last_activity > phase_timeout_)) {
    end(failure_by_phase(*state_), CURLE_OPERATION_TIMEDOUT);
  }
}

void Exchange::saw_traffic() { state_->touch(); }

Clock::time_point Exchange::next_due() const {
  if (!state_->connected) return deadline_;
  // Just past the phase bound, which is strict.
  return std::min(deadline_,
                  state_->last_activity + phase_timeout_ + std::chrono::milliseconds(1));
}

curl_socket_t Exchange::watched_socket() const {
  return !done_ && state_->connected && state_->sockets_opened == 1 ? state_->socket
                                                                     : CURL_SOCKET_BAD;
}

ExchangeResult Exchange::finish() {
  if (easy_) curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &result_.status_code);
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_.get());
    attached_ = false;
  }
  TransferState& state = *state_;
  result_.peer_unreached = never_reached(ended_, state);
  if (state.connected && state.capture.certificate) {
    result_.certificate = std::move(state.capture.certificate);
    result_.certificate->host = url_host(url_);
  }
  return std::move(result_);
}

}  // namespace brimlow
