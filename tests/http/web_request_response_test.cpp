// How responses come back: status texts, the final response's raw headers, bodies,
// cookies and Location, and which redirects are followed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text_ops.h"
#include "http/web_request.h"
#include "tests/http/local_http_server.h"
#include "tests/http/web_request_test_support.h"
#include "tests/support/case_name.h"

namespace brimlow {
namespace {

using testing_support::bytes_as_text;
using testing_support::call_web_request;
using testing_support::http_response;
using testing_support::kUnwritten;
using testing_support::LocalHttpServer;
using testing_support::Outcome;
using testing_support::ServerConnection;

// One table row: the exact bytes the peer sends, the method index to use, and the status, body
// text and reported header block the call must produce.
struct ResponseCase {
  const char* name;
  std::string response;  // sent as is, then the connection closes
  int method_index;
  // The status line without its HTTP version, with the reason phrase kept as the peer wrote it.
  Text status;
  Text body;
  // The final response's header block as reported: line ends become CR LF, it ends in a blank
  // line, and interim responses and chunk trailers are left out.
  Text headers;
};

class WebRequestResponseTest : public ::testing::TestWithParam<ResponseCase> {};

// Each case runs twice against the same server, first as a normal call and then with discard_body
// set. The responder answers one request per connection and then returns, so each call gets its
// own connection. It captures c by reference, which holds because the parameter outlives the
// server.
TEST_P(WebRequestResponseTest, ReportsTheFinalResponse) {
  const ResponseCase& c = GetParam();
  LocalHttpServer server([&](ServerConnection& connection) {
    if (connection.read_request()) connection.send(c.response);
  });
  WebRequestArgs args;
  args.url = server.url();
  args.method_index = c.method_index;
  args.timeout_seconds = 5;
  // No row sends a Location header, so the location output is expected to stay at its starting
  // marker kUnwritten.
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.body, c.body);
  EXPECT_EQ(bytes_as_text(outcome.body_bytes), c.body);
  EXPECT_EQ(outcome.headers, c.headers);
  EXPECT_EQ(outcome.location, kUnwritten);

  // A caller that needs the status only gets the same verdict and nothing of the body.
  args.discard_body = true;
  const Outcome discarded = call_web_request(args);
  EXPECT_EQ(discarded.status, c.status);
  EXPECT_EQ(discarded.headers, c.headers);
  EXPECT_EQ(discarded.body, "");
  EXPECT_EQ(discarded.body_bytes, (Bytes{'<', '>'}));
}

// In the interim row, the 100 Continue and its X-I header vanish from the reported headers. In the
// chunked row, chunks of 3 and 2 bytes join to "abcde" and the trailer is dropped. The bare
// line-feed row is rebuilt with CR LF, while Content-Length 2 still bounds the body. The HEAD row
// (index 2) reads no body despite Content-Length 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestResponseTest,
    ::testing::Values(
        ResponseCase{"ok", http_response("HTTP/1.1 200 OK", "hello"), 0, "200 OK", "hello",
                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
        ResponseCase{"http 1.0 until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody", 0,
                     "200 OK", "body", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n"},
        ResponseCase{"lower-case reason kept", http_response("HTTP/1.1 200 ok", ""), 0, "200 ok",
                     "", "HTTP/1.1 200 ok\r\nContent-Length: 0\r\n\r\n"},
        ResponseCase{"not found", http_response("HTTP/1.1 404 Not Found", "nf"), 0,
                     "404 Not Found", "nf", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n"},
        ResponseCase{"interim 100 skipped",
                     "HTTP/1.1 100 Continue\r\nX-I: 1\r\n\r\n" + http_response("HTTP/1.1 200 OK", "x"),
                     1, "200 OK", "x", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n"},
        ResponseCase{"chunked body joined",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n",
                     0, "200 OK", "abcde", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
        ResponseCase{"bare line feeds become CR LF", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 0,
                     "200 OK", "ok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"},
        ResponseCase{"head does not wait for the announced body",
                     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 2, "200 OK", "",
                     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"}),
    testing_support::CaseName());

// The peer keeps the connection open after the header: a client that waited for the
// announced 100 bytes would sit out the whole time-out.
TEST(WebRequestResponse, HeadDoesNotWaitForTheAnnouncedBody) {
  // Both an empty and a non-empty request body are tried, so a HEAD that carries a body must not
  // wait either. A fresh server per round keeps a held connection from one round out of the next.
  for (const Text body : {"", "with a body"}) {
    LocalHttpServer server([](ServerConnection& connection) {
      if (!connection.read_request()) return;
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
      // hold keeps the socket open without closing it, so only the client's own decision can end
      // the read.
      connection.hold();
    });
    WebRequestArgs args;
    args.url = server.url();
    args.method_index = 2;
    args.request_body = body;
    args.timeout_seconds = 10;
    const Outcome outcome = call_web_request(args);
    EXPECT_EQ(outcome.status, "200 OK") << body;
    EXPECT_EQ(outcome.headers, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") << body;
    EXPECT_TRUE(outcome.body_bytes.empty()) << body;
    // The limit of 5 seconds lies below the 10-second time-out, so passing shows the call ended on
    // the header rather than on the time-out.
    EXPECT_LT(outcome.seconds, 5.0) << body;
  }
}

TEST(WebRequestResponse, BodyTextEndsAtTheFirstNulWhileTheBytesKeepEverything) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (connection.read_request()) {
      // The explicit length of 3 keeps the NUL inside the body; built from the literal alone, the
      // string would stop at it.
      connection.send(http_response("HTTP/1.1 200 OK", std::string("a\0b", 3)));
    }
  });
  WebRequestArgs args;
  args.url = server.url();
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.body, "a");
  EXPECT_EQ(outcome.body_bytes, (Bytes{'a', 0, 'b'}));
}

TEST(WebRequestResponse, DeclaredCharsetIsDecodedToGbk) {
  // The declared charset comes only from the meta tag in the body, since the response has no
  // Content-Type header.
  const std::string page = "<meta charset=utf-8>\xE4\xB8\xAD";
  LocalHttpServer server([&](ServerConnection& connection) {
    if (connection.read_request()) connection.send(http_response("HTTP/1.1 200 OK", page));
  });
  WebRequestArgs args;
  args.url = server.url();
  const Outcome outcome = call_web_request(args);
  // The ASCII prefix passes through unchanged; only the trailing multibyte sequence is converted.
  EXPECT_EQ(outcome.body, "<meta charset=utf-8>\xD6\xD0");
  EXPECT_EQ(bytes_as_text(outcome.body_bytes), page);  // the raw bytes stay as received
}

TEST(WebRequestResponse, CookiesAndLocationReachTheCaller) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 200 OK", "",
                                    "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n"
                                    "Location: /elsewhere\r\n"));
    }
  });
  // The caller's a=0 should be replaced by the response's a=1, with b=2 added and c=3 kept.
  // Attributes such as path=/ are not part of the merged list.
  Text cookies_in = "c=3; a=0";
  WebRequestArgs args;
  args.url = server.url();
  args.cookies_in = &cookies_in;
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  EXPECT_EQ(outcome.location, "/elsewhere");
  EXPECT_EQ(outcome.cookies_out, "a=1; b=2; c=3");
  // Merging is left at its default here, and the merged list is also written back through
  // cookies_in.
  EXPECT_EQ(cookies_in, "a=1; b=2; c=3");
}

TEST(WebRequestResponse, CookiesAreNotMergedWhenTheCallerSaysSo) {
  LocalHttpServer server([](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 200 OK", "", "Set-Cookie: a=x y\r\n"));
    }
  });
  Text cookies_in = "c=3";
  WebRequestArgs args;
  args.url = server.url();
  args.cookies_in = &cookies_in;
  // With merging off, cookies_out holds only the response's cookies, with the blank inside the
  // value kept. The caller's list is left untouched.
  args.auto_merge_cookies = false;
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.cookies_out, "a=x y");
  EXPECT_EQ(cookies_in, "c=3");
}

// "好" in UTF-8 is three bytes: read two by two as GBK, its last byte would take the ";" or
// the CR after it along, hiding the cookie's end or gluing the next line to this one.
TEST(WebRequestResponse, HeaderValueOfOddMultiByteLengthKeepsSeparatorsWhole) {
  const std::string odd = "\xE5\xA5\xBD";
  LocalHttpServer server([&](ServerConnection& connection) {
    std::string request;
    // Every request on a connection is served, so the follow-up for /b is answered whether or not
    // the client reuses the connection.
    while (connection.read_request(&request)) {
      // rfind with position 0 is a prefix test: only a GET for /a gets the redirect carrying the
      // odd-length values.
      const std::string answer =
          request.rfind("GET /a ", 0) == 0
              ? http_response("HTTP/1.1 302 Found", "",
                              "Set-Cookie: n=" + odd + "; path=/\r\nX-Msg: " + odd +
                                  "\r\nLocation: /b\r\n")
              : http_response("HTTP/1.1 200 OK", "final");
      if (!connection.send(answer)) return;
    }
  });
  WebRequestArgs args;
  args.url = server.url("/a");
  const Outcome followed = call_web_request(args);
  EXPECT_EQ(followed.status, "200 OK");
  EXPECT_EQ(followed.body, "final");

  // The second call stops at the 302, so the cookie, Location and header block of that response
  // become visible.
  args.no_redirect = true;
  const Outcome held = call_web_request(args);
  EXPECT_EQ(held.status, "302 Found");
  EXPECT_EQ(held.location, "/b");
  // The incomplete last byte turns into "?", while the ";" ending the cookie value and the CR LF
  // after X-Msg survive.
  EXPECT_EQ(held.cookies_out, "n=\xE5\xA5?");
  EXPECT_EQ(held.headers,
            "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nSet-Cookie: n=\xE5\xA5?; path=/\r\n"
            "X-Msg: \xE5\xA5?\r\nLocation: /b\r\n\r\n");
}

// A peer that answers the targets in `hops` with a redirect carrying that header line,
// redirects "/r<n>" to "/r<n-1>", and answers "/r0" (or anything else) with 200.
using RedirectHops = std::vector<std::pair<std::string, std::string>>;

// The target is taken between the first and second blanks of the request line, so "GET /r2
// HTTP/1.1" gives "/r2". Explicit hops are checked first and so override the /r<n> rule.
std::string redirecting_answer(const std::string& request, const std::string& status_line,
                               const RedirectHops& hops) {
  const std::size_t first_blank = request.find(' ');
  const std::string target =
      request.substr(first_blank + 1, request.find(' ', first_blank + 1) - first_blank - 1);
  for (const auto& [from, location_line] : hops) {
    if (target == from) return http_response(status_line, "moved", location_line + "\r\n");
  }
  if (target.rfind("/r", 0) == 0 && target != "/r0") {
    // For example, "/r50" gives 50 and is answered with Location /r49. A chain started at /r<n>
    // therefore takes n redirects to reach /r0.
    const int hops_left = std::stoi(target.substr(2));
    return http_response(status_line, "moved",
                         "Location: /r" + std::to_string(hops_left - 1) + "\r\n");
  }
  // The body names the target, so a test can tell from the body where a redirect chain ended.
  return http_response("HTTP/1.1 200 OK", "final " + target);
}

// The status line and hops are copied into the responder, so it stays usable however long the
// server keeps it. It serves requests on a connection until reading one fails or a send fails.
LocalHttpServer::Responder redirector(std::string status_line, RedirectHops hops = {}) {
  return [status_line, hops](ServerConnection& connection) {
    std::string request;
    while (connection.read_request(&request)) {
      if (!connection.send(redirecting_answer(request, status_line, hops))) return;
    }
  };
}

// This is the same extraction that redirecting_answer does, used here to list the targets the peer
// saw.
std::string request_target(const std::string& request) {
  const std::size_t first_blank = request.find(' ');
  return request.substr(first_blank + 1, request.find(' ', first_blank + 1) - first_blank - 1);
}

struct RedirectCase {
  const char* name;
  std::string status_line;
  RedirectHops hops;
  std::string start;
  bool no_redirect;
  Text status;
  Text body;
  Text location;                         // as reported to the caller
  std::vector<std::string> targets;      // the request targets the peer saw, in order
};

class WebRequestRedirectTest : public ::testing::TestWithParam<RedirectCase> {};

// When a redirect is followed, the final 200 carries no Location header, so those cases expect the
// location output to stay kUnwritten.
TEST_P(WebRequestRedirectTest, FollowsOrReportsTheTarget) {
  const RedirectCase& c = GetParam();
  LocalHttpServer server(redirector(c.status_line, c.hops));
  WebRequestArgs args;
  args.url = server.url(c.start);
  args.no_redirect = c.no_redirect;
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.body, c.body);
  EXPECT_EQ(outcome.location, c.location);
  std::vector<std::string> targets;
  for (const std::string& request : server.requests()) targets.push_back(request_target(request));
  EXPECT_EQ(targets, c.targets);
}

// The list counts down and includes both ends: (2, 0) gives /r2, /r1, /r0, and (50, 40) gives
// eleven targets.
std::vector<std::string> chain_targets(int from, int to) {
  std::vector<std::string> targets;
  for (int n = from; n >= to; --n) targets.push_back("/r" + std::to_string(n));
  return targets;
}

// In the ten-redirect row, a start at /r50 makes eleven requests, /r50 down to /r40; the eleventh
// answer points at /r39 and is returned as is. The relative row resolves "b?q=1" against /dir/a,
// giving /dir/b?q=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestRedirectTest,
    ::testing::Values(
        RedirectCase{"followed to the final response", "HTTP/1.1 301 Moved Permanently", {},
                     "/r2", false, "200 OK", "final /r0", kUnwritten, chain_targets(2, 0)},
        RedirectCase{"not followed with no redirect", "HTTP/1.1 301 Moved Permanently", {},
                     "/r2", true, "301 Moved Permanently", "moved", "/r1", {"/r2"}},
        // The eleventh answer is a redirect again: it is the result, its target reported.
        RedirectCase{"at most ten are followed", "HTTP/1.1 302 Found", {}, "/r50", false,
                     "302 Found", "moved", "/r39", chain_targets(50, 40)},
        RedirectCase{"relative target resolves against the address", "HTTP/1.1 302 Found",
                     {{"/dir/a", "Location: b?q=1"}}, "/dir/a", false, "200 OK",
                     "final /dir/b?q=1", kUnwritten, {"/dir/a", "/dir/b?q=1"}},
        // GBK bytes and a blank in the target go on the wire percent-encoded.
        RedirectCase{"8-bit target is percent-encoded", "HTTP/1.1 302 Found",
                     {{"/a", "Location: /\xD6\xD0 x"}}, "/a", false, "200 OK",
                     "final /%D6%D0%20x", kUnwritten, {"/a", "/%D6%D0%20x"}},
        RedirectCase{"lower-case header is reported", "HTTP/1.1 302 Found",
                     {{"/a", "location: /b"}}, "/a", true, "302 Found", "moved", "/b", {"/a"}},
        RedirectCase{"lower-case header is followed", "HTTP/1.1 302 Found",
                     {{"/a", "location: /b"}}, "/a", false, "200 OK", "final /b", kUnwritten,
                     {"/a", "/b"}}),
    testing_support::CaseName());

// The final response's own header block comes back, not the redirects'.
TEST(WebRequestRedirect, HeadersAreTheFinalResponses) {
  LocalHttpServer server(redirector("HTTP/1.1 301 Moved Permanently"));
  WebRequestArgs args;
  args.url = server.url("/r2");
  // The chain from /r2 ends at /r0, whose body "final /r0" is nine bytes, hence Content-Length 9.
  EXPECT_EQ(call_web_request(args).headers, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
}

// second_request_line is the request line of the follow-up request. body_kept tells whether that
// request ends with the original body.
struct MethodChangeCase {
  const char* name;
  std::string status_line;
  int method_index;
  std::string second_request_line;
  bool body_kept;
};

class WebRequestRedirectMethodTest : public ::testing::TestWithParam<MethodChangeCase> {};

TEST_P(WebRequestRedirectMethodTest, ChangesTheMethodAsBrowsersDo) {
  const MethodChangeCase& c = GetParam();
  LocalHttpServer server(redirector(c.status_line));
  WebRequestArgs args;
  // Starting at /r1 gives exactly one redirect, to /r0, so the peer sees two requests.
  args.url = server.url("/r1");
  args.method_index = c.method_index;
  args.request_body = "data";
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.status, "200 OK");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), c.second_request_line);
  // The body is judged by the last four bytes of the recorded request, since "data" is what was
  // sent.
  EXPECT_EQ(requests[1].size() >= 4 && requests[1].substr(requests[1].size() - 4) == "data",
            c.body_kept);
}

// After 302 and 303 the follow-up is a GET without a body; after 307 and 301 the method and body
// are kept, as the POST and PUT rows show.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestRedirectMethodTest,
    ::testing::Values(
        MethodChangeCase{"post after 302 becomes get", "HTTP/1.1 302 Found", 1,
                         "GET /r0 HTTP/1.1", false},
        MethodChangeCase{"post after 307 stays post", "HTTP/1.1 307 Temporary Redirect", 1,
                         "POST /r0 HTTP/1.1", true},
        MethodChangeCase{"put after 303 becomes get", "HTTP/1.1 303 See Other", 3,
                         "GET /r0 HTTP/1.1", false},
        MethodChangeCase{"put after 301 stays put", "HTTP/1.1 301 Moved Permanently", 3,
                         "PUT /r0 HTTP/1.1", true}),
    testing_support::CaseName());

TEST(WebRequestRedirect, CredentialsStayWithTheirPeer) {
  LocalHttpServer target([](ServerConnection& connection) {
    if (connection.read_request()) connection.send(http_response("HTTP/1.1 200 OK", "t"));
  });
  // The redirect names a full address on a second local server, so the follow-up goes to another
  // peer.
  LocalHttpServer origin([&](ServerConnection& connection) {
    if (connection.read_request()) {
      connection.send(http_response("HTTP/1.1 302 Found", "",
                                    "Location: " + target.url("/x") + "\r\n"));
    }
  });
  WebRequestArgs args;
  args.url = origin.url();
  // The user and password should reach the origin as Basic authorization.
  args.server_user = "u";
  args.server_password = "p";
  const Outcome outcome = call_web_request(args);
  EXPECT_EQ(outcome.body, "t");
  ASSERT_EQ(origin.requests().size(), 1u);
  ASSERT_EQ(target.requests().size(), 1u);
  // text_find gives -1 when the text is absent: the origin's request carries the header, and the
  // target's has no Authorization line at all.
  EXPECT_NE(text_find(origin.requests()[0], "Authorization: Basic"), -1);
  EXPECT_EQ(text_find(target.requests()[0], "Authorization"), -1);
}

}  // namespace
}  // namespace brimlow
