// The robots' answer reader over arbitrary bodies, and the request builder over arbitrary
// message bytes. Properties: nothing throws; an answer counts as delivered only with HTTP
// 200 and a code that is the integer 0 in the kind's own field; the failure text stays
// short whatever the body holds; and every request body is JSON whose text, within the
// length limit, is what was asked for when that was valid UTF-8.

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "notify/robot_wire.h"

namespace {

constexpr brimlow::RobotKind kKinds[] = {brimlow::RobotKind::kWeCom, brimlow::RobotKind::kDingTalk,
                                         brimlow::RobotKind::kFeishu};

bool valid_utf8(const std::string& text) {
  const nlohmann::json probe = text;
  try {
    (void)probe.dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  using Json = nlohmann::json;
  FuzzedDataProvider data(bytes, size);
  const RobotKind kind = kKinds[data.ConsumeIntegralInRange<int>(0, 2)];
  const int http_code = data.ConsumeBool() ? 200 : data.ConsumeIntegralInRange<int>(0, 599);
  const std::string secret = data.ConsumeRandomLengthString(64);
  const std::string body = data.ConsumeRemainingBytesAsString();

  const RobotAnswer answer = read_robot_answer(kind, http_code, body);
  if (answer.delivered) {
    FUZZ_CHECK(http_code == 200);
    FUZZ_CHECK(answer.code == 0);
    const Json parsed = Json::parse(body, nullptr, false);
    FUZZ_CHECK(parsed.is_object());
    FUZZ_CHECK(parsed.contains(kind == RobotKind::kFeishu ? "code" : "errcode"));
  } else {
    const RobotTarget target{kind, "https://h/x", secret};
    const std::string text = robot_failure_text(target, {"200 OK", http_code, body}, answer);
    FUZZ_CHECK(!text.empty() && text.size() < 1000);
  }

  // The body as a message to send.
  const RobotTarget target{kind, "https://h/x?a=b", secret};
  const RobotRequest request = robot_request(target, body, 1700000000123);
  const Json sent = Json::parse(request.body, nullptr, false);
  FUZZ_CHECK(sent.is_object());
  const Json& content =
      kind == RobotKind::kFeishu ? sent["content"]["text"] : sent["text"]["content"];
  FUZZ_CHECK(content.is_string());
  const std::string got = content.get<std::string>();
  FUZZ_CHECK(got.size() <= kRobotTextLimit || !valid_utf8(body));
  if (valid_utf8(body)) FUZZ_CHECK(got == cut_utf8(body, kRobotTextLimit));
  return 0;
}
