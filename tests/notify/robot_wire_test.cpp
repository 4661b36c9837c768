// The robots' wire: signatures against fixed vectors (computed with Python's hmac module
// from the documented formulas), the address and JSON body of each kind, and the answer's
// code deciding delivery.

#include "notify/robot_wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brimlow {
namespace {

using Json = nlohmann::json;

// A fixed millisecond time keeps every signature and signed address below reproducible.
constexpr std::int64_t kUnixMs = 1700000000123;

// DingTalk signs with the millisecond timestamp as it is.
TEST(RobotSignTest, DingTalkMatchesFixedVector) {
  EXPECT_EQ(dingtalk_sign("SEC0123456789abcdef", kUnixMs),
            "V9VP5gL2WDsEZvZQHnbd9k4n+p56ibcLMh+WKMZRQas=");
}

// Feishu signs with whole seconds, so the same instant is given here divided by 1000.
TEST(RobotSignTest, FeishuMatchesFixedVectorAndDiffersFromDingTalksFormula) {
  EXPECT_EQ(feishu_sign("feishu-secret", 1700000000),
            "OrBzY1Y01Gq+HgJsl+7OfWcMVwc7YocohQm5iiZwjhU=");
  // Key and message the other way round (DingTalk's formula) gives another sign.
  EXPECT_EQ(hmac_sha256_base64("feishu-secret", "1700000000\nfeishu-secret"),
            "qIrbDqRtpQWMeGzMXfXu53eQAy8KDJcp5pzyiFN/dbA=");
}

// A WeCom webhook that is a bare key is put into the service's default send address, and a full
// address is used unchanged.
TEST(RobotRequestTest, WeComTakesAKeyOrTheWholeAddress) {
  const RobotTarget key{RobotKind::kWeCom, "693a91f6-7xxx", ""};
  EXPECT_EQ(robot_request(key, "hi", kUnixMs).url,
            "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx");
  const RobotTarget whole{RobotKind::kWeCom, "https://127.0.0.1:9/cgi-bin/webhook/send?key=k", ""};
  EXPECT_EQ(robot_request(whole, "hi", kUnixMs).url, whole.webhook);
  // Bodies are compared as parsed JSON, so key order and escaping do not matter.
  const Json body = Json::parse(robot_request(key, "站点故障", kUnixMs).body);
  EXPECT_EQ(body, Json::parse(R"({"msgtype":"text","text":{"content":"站点故障"}})"));
}

// Without a secret the address is left as given. With one, timestamp and sign are appended with
// '&', and the sign is percent-encoded ('+' as %2B, '=' as %3D) while the body stays the same as
// the unsigned one.
TEST(RobotRequestTest, DingTalkSignsInTheQueryOnlyWithASecret) {
  const RobotTarget plain{RobotKind::kDingTalk, "https://h/robot/send?access_token=t", ""};
  EXPECT_EQ(robot_request(plain, "x", kUnixMs).url, plain.webhook);
  const RobotTarget signed_target{RobotKind::kDingTalk, plain.webhook, "SEC0123456789abcdef"};
  const RobotRequest request = robot_request(signed_target, "x", kUnixMs);
  EXPECT_EQ(request.url,
            "https://h/robot/send?access_token=t&timestamp=1700000000123"
            "&sign=V9VP5gL2WDsEZvZQHnbd9k4n%2Bp56ibcLMh%2BWKMZRQas%3D");
  EXPECT_EQ(Json::parse(request.body), Json::parse(R"({"msgtype":"text","text":{"content":"x"}})"));
}

// Feishu never changes the address. Its timestamp, as a string, and its sign go into the body next
// to msg_type and content.
TEST(RobotRequestTest, FeishuSignsInTheBodyWithWholeSeconds) {
  const RobotTarget plain{RobotKind::kFeishu, "https://h/open-apis/bot/v2/hook/x", ""};
  EXPECT_EQ(Json::parse(robot_request(plain, "y", kUnixMs).body),
            Json::parse(R"({"msg_type":"text","content":{"text":"y"}})"));
  const RobotTarget signed_target{RobotKind::kFeishu, plain.webhook, "feishu-secret"};
  // 1700000000999 ms is truncated to 1700000000 s rather than rounded up, so the sign equals the
  // fixed vector checked above.
  const RobotRequest request = robot_request(signed_target, "y", 1700000000999);
  EXPECT_EQ(request.url, plain.webhook);
  EXPECT_EQ(Json::parse(request.body),
            Json::parse(R"({"msg_type":"text","content":{"text":"y"},"timestamp":"1700000000",)"
                        R"("sign":"OrBzY1Y01Gq+HgJsl+7OfWcMVwc7YocohQm5iiZwjhU="})"));
}

// More than 3000 bytes of three-byte characters are followed by an invalid byte, a quote and a
// newline.
TEST(RobotRequestTest, LongOrBrokenTextStaysValidJsonWithinTheLimit) {
  std::string text;
  while (text.size() < 3000) text += "中文";
  text += "\xff\"\n";
  // Every kind is checked; Feishu keeps the text under content.text, and the other two under
  // text.content.
  for (const RobotKind kind : {RobotKind::kWeCom, RobotKind::kDingTalk, RobotKind::kFeishu}) {
    const Json body = Json::parse(robot_request({kind, "https://h/x", ""}, text, kUnixMs).body);
    const std::string content = kind == RobotKind::kFeishu
                                    ? body["content"]["text"].get<std::string>()
                                    : body["text"]["content"].get<std::string>();
    EXPECT_LE(content.size(), kRobotTextLimit);
    EXPECT_EQ(content.substr(0, 6), "中文");
    // The tail would add 5 bytes (3 for U+FFFD, 1 each for the quote and newline), so this also
    // expects the cut to fall inside the run of characters, before the tail.
    EXPECT_EQ(content.size() % 3, 0u) << "cut inside a character";
  }
  // Bytes that are not UTF-8 become U+FFFD instead of losing the message.
  const Json body = Json::parse(robot_request({RobotKind::kWeCom, "k", ""},
                                              "a\xff"
                                              "b",
                                              kUnixMs)
                                    .body);
  // The single bad byte becomes the three bytes of U+FFFD, and the letters around it are kept.
  EXPECT_EQ(body["text"]["content"],
            "a\xEF\xBF\xBD"
            "b");
}

// code is nullopt when no integer code could be read under the kind's field.
struct AnswerCase {
  const char* name;
  RobotKind kind;
  int http_code;
  const char* body;
  bool delivered;
  std::optional<std::int64_t> code;
};

class RobotAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// A code is reported even when delivery fails, as with HTTP 500 and code 0.
TEST_P(RobotAnswerTest, OnlyStatus200WithCodeZeroIsDelivered) {
  const AnswerCase& c = GetParam();
  const RobotAnswer answer = read_robot_answer(c.kind, c.http_code, c.body);
  EXPECT_EQ(answer.delivered, c.delivered);
  EXPECT_EQ(answer.code, c.code);
}

// The code must be a JSON integer under the kind's own field name. A string, a fraction, an array,
// an empty body or non-JSON all give no code.
INSTANTIATE_TEST_SUITE_P(
    Table, RobotAnswerTest,
    ::testing::Values(
        AnswerCase{"WeComOk", RobotKind::kWeCom, 200, R"({"errcode":0,"errmsg":"ok"})", true, 0},
        AnswerCase{"WeComWrongKey", RobotKind::kWeCom, 200,
                   R"({"errcode":93000,"errmsg":"invalid webhook url"})", false, 93000},
        AnswerCase{"DingTalkKeyword", RobotKind::kDingTalk, 200,
                   R"({"errcode":310000,"errmsg":"keywords not in content"})", false, 310000},
        AnswerCase{"DingTalkTooMany", RobotKind::kDingTalk, 200, R"({"errcode":130101})", false,
                   130101},
        AnswerCase{"FeishuOk", RobotKind::kFeishu, 200, R"({"code":0,"msg":"success","data":{}})",
                   true, 0},
        AnswerCase{"FeishuSign", RobotKind::kFeishu, 200,
                   R"({"code":19021,"msg":"sign match fail"})", false, 19021},
        // Feishu's field is "code": an errcode of 0 there proves nothing.
        AnswerCase{"FeishuWithWeComsField", RobotKind::kFeishu, 200, R"({"errcode":0})", false,
                   std::nullopt},
        AnswerCase{"CodeZeroButHttp500", RobotKind::kWeCom, 500, R"({"errcode":0})", false, 0},
        AnswerCase{"CodeAsText", RobotKind::kWeCom, 200, R"({"errcode":"0"})", false, std::nullopt},
        AnswerCase{"CodeFraction", RobotKind::kDingTalk, 200, R"({"errcode":0.5})", false,
                   std::nullopt},
        AnswerCase{"NotJson", RobotKind::kWeCom, 200, "<html>ok</html>", false, std::nullopt},
        AnswerCase{"EmptyBody", RobotKind::kDingTalk, 200, "", false, std::nullopt},
        AnswerCase{"JsonArray", RobotKind::kWeCom, 200, "[0]", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// For a failed WeCom post the text carries the code, a Chinese hint, the service's errmsg, and
// whether the webhook setting was read as a key or as a whole address.
TEST(RobotFailureTextTest, NamesTheCodeItsMeaningAndHowTheWeComSettingWasRead) {
  const RobotTarget key{RobotKind::kWeCom, "abc", ""};
  const RobotReply reply{"200 OK", 200, R"({"errcode":93000,"errmsg":"invalid webhook url"})"};
  const std::string text =
      robot_failure_text(key, reply, read_robot_answer(key.kind, 200, reply.body));
  EXPECT_NE(text.find("code 93000"), std::string::npos) << text;
  EXPECT_NE(text.find("整个地址"), std::string::npos) << text;
  EXPECT_NE(text.find("used as a key"), std::string::npos) << text;
  EXPECT_NE(text.find("invalid webhook url"), std::string::npos) << text;

  const RobotTarget whole{RobotKind::kWeCom, "https://h/send?key=abc", ""};
  EXPECT_NE(robot_failure_text(whole, reply, read_robot_answer(whole.kind, 200, reply.body))
                .find("used as a whole address"),
            std::string::npos);

  // Not reached: the request's failure text, made UTF-8 from the status's GBK.
  const RobotReply refused{"711 \xB7\xA2\xCB\xCD\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!", 0, ""};
  // HTTP code 0 with an empty body means the service was never reached, so only the status line is
  // reported.
  EXPECT_EQ(robot_failure_text(key, refused, read_robot_answer(key.kind, 0, "")),
            "no answer: 711 发送请求失败!");
}

// DingTalk's 310000 and Feishu's 19024 share one meaning, and 130101 shares one with 11232. Each
// listed code must differ from the meaning given to code 1 and must have Chinese text.
TEST(RobotCodeMeaningTest, GroupsTheDocumentedCodes) {
  EXPECT_EQ(robot_code_meaning(310000).english, robot_code_meaning(19024).english);
  EXPECT_EQ(robot_code_meaning(130101).english, robot_code_meaning(11232).english);
  for (const std::int64_t code : {93000, 310000, 19021, 130101}) {
    EXPECT_NE(robot_code_meaning(code).english, robot_code_meaning(1).english) << code;
    EXPECT_FALSE(robot_code_meaning(code).chinese.empty());
  }
}

// An empty keyword leaves the text unchanged. Otherwise both the keyword and the text appear, in
// an order the test does not check.
TEST(RobotTextTest, KeywordGoesIntoEveryMessage) {
  EXPECT_EQ(robot_text("", "down"), "down");
  EXPECT_NE(robot_text("Brimlow告警", "down").find("Brimlow告警"), std::string::npos);
  EXPECT_NE(robot_text("Brimlow告警", "down").find("down"), std::string::npos);
}

}  // namespace
}  // namespace brimlow
