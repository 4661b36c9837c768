#pragma once
// What goes over the wire to each chat robot and what its answer means: the webhook
// address (WeCom's key made a full address, DingTalk's signature in the query), the JSON
// body (Feishu's signature inside it), and the reading of the answer's body code. Pure:
// the time for the signatures is passed in.

#include <cstdint>
#include <optional>
#include <string>
#include <stop_token>

#include "notify/notify_settings.h"
#include "notify/robots.h"

namespace brimlow {

// WeCom's send address for a bare key.
inline constexpr const char* kWeComSendAddress =
    "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=";

// The longest text one message carries (bytes of UTF-8): WeCom refuses more than 2048.
inline constexpr std::size_t kRobotTextLimit = 2000;

// "WeCom", "DingTalk", "Feishu": how the log and the tool name a robot. Never the
// webhook, which holds the robot's credential.
const char* robot_name(RobotKind kind);

// True when `webhook` is a whole address (http:// or https://), not a bare WeCom key.
bool is_full_address(const std::string& webhook);

// base64(HMAC-SHA256(key, message)); empty when OpenSSL fails.
std::string hmac_sha256_base64(const std::string& key, const std::string& message);

// DingTalk: key = secret, message = timestamp + "\n" + secret (milliseconds).
std::string dingtalk_sign(const std::string& secret, std::int64_t unix_ms);
// Feishu: key = timestamp + "\n" + secret (seconds), message empty.
std::string feishu_sign(const std::string& secret, std::int64_t unix_seconds);

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~).
std::string url_encode(const std::string& text);

// `text` cut to at most `limit` bytes at a character's start, invalid UTF-8 kept as is.
std::string cut_utf8(const std::string& text, std::size_t limit);

// The request that posts `text` (UTF-8) to `target`, signed with the time `unix_ms`
// where the robot has a secret.
RobotRequest robot_request(const RobotTarget& target, const std::string& text,
                           std::int64_t unix_ms);

struct RobotAnswer {
  bool delivered = false;
  std::optional<std::int64_t> code;  // errcode (WeCom, DingTalk) or code (Feishu), when read
  std::string message;               // the answer's errmsg or msg, as sent
};

// Delivered only for HTTP status 200 with a body whose code is the integer 0.
RobotAnswer read_robot_answer(RobotKind kind, int http_code, const std::string& body);

struct RobotCodeMeaning {
  std::string chinese;
  std::string english;
};

// What a robot's answer code means, for the log and the test tool.
RobotCodeMeaning robot_code_meaning(std::int64_t code);

// One line for a message the robot did not take: the code with its meaning (and, for
// WeCom's 93000, how the webhook setting was read), else the HTTP status or the request's
// failure text.
std::string robot_failure_text(const RobotTarget& target, const RobotReply& reply,
                               const RobotAnswer& answer);

// `text` as the robot gets it: the keyword a guarded robot wants, then the text.
std::string robot_text(const std::string& keyword, const std::string& text);

struct RobotAttempt {
  bool delivered = false;
  std::string failure;  // robot_failure_text when not delivered
};

// One POST of `text` to `target`, read as delivered or not.
RobotAttempt post_robot_text(const RobotPost& post, const RobotTarget& target,
                             const std::string& text, std::int64_t unix_ms,
                             const std::stop_token& stop = {});

}  // namespace brimlow
