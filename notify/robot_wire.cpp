/*
 * Builds each robot's HTTP request from a target and text, reads its JSON answer, and turns a
 * refused answer into one log line. robot_request cuts the text, shapes address and body per kind
 * and signs when a secret is set; post_robot_text chains robot_request, the caller's post,
 * read_robot_answer and robot_failure_text.
 */
#include "notify/robot_wire.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "base/codepage.h"

namespace brimlow {
namespace {

using Json = nlohmann::json;

// Invalid UTF-8 in a message becomes U+FFFD instead of failing the whole message.
std::string dump(const Json& body) {
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only the text's ASCII capitals are folded, so the prefix must be given in lower case.
bool starts_with_ignore_case(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

std::string with_query(const std::string& address, const std::string& query) {
  // Adds to an existing query with & and starts one with ? otherwise: "a?b=1" with "timestamp=5"
  // gives "a?b=1&timestamp=5".
  return address + (address.find('?') == std::string::npos ? "?" : "&") + query;
}

}  // namespace

const char* robot_name(RobotKind kind) {
  switch (kind) {
    case RobotKind::kWeCom:
      return "WeCom";
    case RobotKind::kDingTalk:
      return "DingTalk";
    case RobotKind::kFeishu:
      return "Feishu";
  }
  return "robot";
}

bool is_full_address(const std::string& webhook) {
  return starts_with_ignore_case(webhook, "https://") ||
         starts_with_ignore_case(webhook, "http://");
}

std::string hmac_sha256_base64(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
            &length)) {
    return {};
  }
  // Base64 takes 4 characters per 3 bytes rounded up, plus one for the NUL EVP_EncodeBlock writes:
  // a 32-byte SHA-256 digest needs 45, written is 44, and the resize drops the NUL.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                                      static_cast<int>(length));
  encoded.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return encoded;
}

std::string dingtalk_sign(const std::string& secret, std::int64_t unix_ms) {
  return hmac_sha256_base64(secret, std::to_string(unix_ms) + "\n" + secret);
}

std::string feishu_sign(const std::string& secret, std::int64_t unix_seconds) {
  return hmac_sha256_base64(std::to_string(unix_seconds) + "\n" + secret, std::string());
}

std::string url_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A base64 signature's +, / and = are not unreserved, so they go out as %2B, %2F and %3D; each
    // non-ASCII byte becomes its own %XX.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string cut_utf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // As the text is longer than limit, text[limit] exists; if it is a continuation byte, its
  // character began before the limit and is dropped whole: "a" then a three-byte character, limit
  // 2, gives end 1 and "a".
  std::size_t end = limit;
  // Back off the continuation bytes so the cut falls at a character's start.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

RobotRequest robot_request(const RobotTarget& target, const std::string& text,
                           std::int64_t unix_ms) {
  const std::string content = cut_utf8(text, kRobotTextLimit);
  RobotRequest request;
  switch (target.kind) {
    case RobotKind::kWeCom:
      // A full address is used as is; a bare key is percent-encoded onto kWeComSendAddress.
      request.url = is_full_address(target.webhook)
                        ? target.webhook
                        : kWeComSendAddress + url_encode(target.webhook);
      request.body = dump({{"msgtype", "text"}, {"text", {{"content", content}}}});
      break;
    case RobotKind::kDingTalk:
      request.url = target.webhook;
      if (!target.secret.empty()) {
        // Without a secret the webhook goes unchanged; with one, the millisecond timestamp and its
        // encoded signature are added to the query.
        request.url = with_query(target.webhook,
                                 "timestamp=" + std::to_string(unix_ms) +
                                     "&sign=" + url_encode(dingtalk_sign(target.secret, unix_ms)));
      }
      request.body = dump({{"msgtype", "text"}, {"text", {{"content", content}}}});
      break;
    case RobotKind::kFeishu: {
      request.url = target.webhook;
      Json body = {{"msg_type", "text"}, {"content", {{"text", content}}}};
      if (!target.secret.empty()) {
        // Whole seconds, rounded down: a timestamp from the future is refused.
        const std::int64_t seconds = unix_ms / 1000;
        body["timestamp"] = std::to_string(seconds);
        body["sign"] = feishu_sign(target.secret, seconds);
      }
      request.body = dump(body);
      break;
    }
  }
  return request;
}

RobotAnswer read_robot_answer(RobotKind kind, int http_code, const std::string& body) {
  RobotAnswer answer;
  // Parsing without exceptions yields a discarded value for bad JSON, which is not an object, so
  // an empty or garbled body gives an undelivered answer with no code.
  const Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return answer;
  const char* code_key = kind == RobotKind::kFeishu ? "code" : "errcode";
  const char* message_key = kind == RobotKind::kFeishu ? "msg" : "errmsg";
  // A code sent as anything but an integer stays unset, which reads as not delivered.
  if (const auto code = parsed.find(code_key); code != parsed.end() && code->is_number_integer()) {
    answer.code = code->get<std::int64_t>();
  }
  if (const auto message = parsed.find(message_key);
      message != parsed.end() && message->is_string()) {
    answer.message = message->get<std::string>();
  }
  // An unset code compares unequal to 0, so HTTP 200 without a code is not delivered either.
  answer.delivered = http_code == 200 && answer.code == 0;
  return answer;
}

RobotCodeMeaning robot_code_meaning(std::int64_t code) {
  switch (code) {
    case 93000:
      return {"Webhook 地址无效：可能把整个地址粘贴到了只填 key 的位置，或 key 有误",
              "invalid webhook: the whole address pasted where only the key belongs, or a "
              "wrong key"};
    case 310000:
    case 19024:
    case 19022:
      return {"安全设置未通过：关键词、签名或 IP 白名单",
              "refused by the robot's security settings: keyword, signature or IP allow-list"};
    case 19021:
      return {"签名不符，或本机时钟偏差过大",
              "signature mismatch, or this computer's clock is off"};
    case 130101:
    case 11232:
    case 45009:
      return {"发送太频繁，超过机器人的频率限制", "too many messages: the robot's rate limit"};
    default:
      return {"机器人拒收了消息，详见其说明", "the robot refused the message; see its message"};
  }
}

std::string robot_failure_text(const RobotTarget& target, const RobotReply& reply,
                               const RobotAnswer& answer) {
  // http_code 0 means the response had no parseable status line, so the request's status text,
  // through utf8_from_gbk, is all there is to report.
  if (reply.http_code == 0) return "no answer: " + utf8_from_gbk(reply.status);
  // No code, or code 0 on an undelivered answer (which implies a status other than 200), leaves
  // only the HTTP status to report.
  if (!answer.code || *answer.code == 0) {
    return "HTTP " + std::to_string(reply.http_code) +
           (answer.code ? ", code 0" : ", no code in the answer");
  }
  const RobotCodeMeaning meaning = robot_code_meaning(*answer.code);
  std::string text =
      "code " + std::to_string(*answer.code) + ": " + meaning.chinese + " / " + meaning.english;
  if (target.kind == RobotKind::kWeCom && *answer.code == 93000) {
    text += is_full_address(target.webhook)
                ? " (wecom_webhook was used as a whole address)"
                : " (wecom_webhook was used as a key, the part after key=)";
  }
  // The robot's own message is cut to 200 bytes at a character start to keep the line short.
  if (!answer.message.empty()) text += " [" + cut_utf8(answer.message, 200) + "]";
  if (reply.http_code != 200) text += " (HTTP " + std::to_string(reply.http_code) + ")";
  return text;
}

std::string robot_text(const std::string& keyword, const std::string& text) {
  // An empty keyword leaves the text untouched; otherwise it goes in 【】 brackets before the text.
  return keyword.empty() ? text : "【" + keyword + "】" + text;
}

RobotAttempt post_robot_text(const RobotPost& post, const RobotTarget& target,
                             const std::string& text, std::int64_t unix_ms,
                             const std::stop_token& stop) {
  const RobotReply reply = post(robot_request(target, text, unix_ms), stop);
  const RobotAnswer answer = read_robot_answer(target.kind, reply.http_code, reply.body);
  RobotAttempt attempt;
  attempt.delivered = answer.delivered;
  if (!attempt.delivered) attempt.failure = robot_failure_text(target, reply, answer);
  return attempt;
}

}  // namespace brimlow
