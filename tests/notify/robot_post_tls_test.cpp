// The robots' POST over the checks' HTTPS stack on each system (under Wine too), against the
// request tests' nginx peer: the status code is read from the response header, the body
// kept as it came, a redirect not followed, and an authority nobody trusts refused.

#include <gtest/gtest.h>

#include "notify/robot_wire.h"
#include "notify/robots.h"
#include "tests/http/tls_peer.h"

namespace brimlow {
namespace {

using testing_support::TlsPeer;

class RobotPostTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new TlsPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(peer_->running()) << peer_->error_log(); }

  static RobotReply post(const std::string& url, const Text& ca_file) {
    return robot_post_over_https(ca_file)({url, R"({"msgtype":"text"})"}, {});
  }

  static TlsPeer* peer_;
};

TlsPeer* RobotPostTlsTest::peer_ = nullptr;

TEST_F(RobotPostTlsTest, StatusAndBodyOfATrustedPeer) {
  const RobotReply reply = post(peer_->https_url("/"), peer_->ca_file());
  EXPECT_EQ(reply.http_code, 200);
  EXPECT_EQ(reply.status, "200 OK");
  EXPECT_EQ(reply.body, "secure");
  // Status 200 without the robot's JSON is no delivery.
  const RobotAnswer answer = read_robot_answer(RobotKind::kWeCom, reply.http_code, reply.body);
  EXPECT_FALSE(answer.delivered);
  EXPECT_EQ(robot_failure_text({RobotKind::kWeCom, "k", ""}, reply, answer),
            "HTTP 200, no code in the answer");
}

TEST_F(RobotPostTlsTest, ARedirectIsNotFollowed) {
  const RobotReply reply = post(peer_->https_url("/up"), peer_->ca_file());
  EXPECT_EQ(reply.http_code, 302);
}

TEST_F(RobotPostTlsTest, AnUntrustedAuthorityIsNoAnswer) {
  const RobotReply reply = post(peer_->https_url("/"), Text());
  EXPECT_EQ(reply.http_code, 0);
  EXPECT_EQ(reply.status.substr(0, 3), "711");
  EXPECT_TRUE(reply.body.empty());
}

}  // namespace
}  // namespace brimlow
