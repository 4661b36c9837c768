/*
 * Turns alert outcomes, settings and state problems, and robot deliveries into single log lines
 * appended to one file. Each public method builds an English sentence, converting url and
 * recipients from GBK to UTF-8, and hands it to write, which stamps it with mail_date_now() and
 * passes it through alert_log_line. alert_log_line walks the text one UTF-8 sequence at a time,
 * using utf8_sequence_length to reject malformed bytes, so every line is valid UTF-8 within
 * kAlertLogTextLimit. A log with an empty path writes nothing.
 */
#include "notify/alert_log.h"

#include <algorithm>

#include "base/codepage.h"
#include "platform/local_clock.h"
#include "platform/log_files.h"
#include "platform/private_files.h"

namespace brimlow {
namespace {

// The length of the UTF-8 sequence at `at` (1 to 4), or 0 when it is not one.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the second byte's range, narrower after a few leads
  // Leads C0, C1, F5 to FF and bare continuation bytes never start a valid sequence, so they fall
  // to the else and give 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs a second byte from A0 up to rule out overlong three-byte forms.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs a second byte from 90 up to rule out overlong forms; F4 caps it at 8F so nothing
    // goes past U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid: a lone E4 as the last byte gives 0
  // instead of reading past the end.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

std::string in_utf8(const Text& gbk_text) { return utf8_from_gbk(gbk_text); }

}  // namespace

std::string alert_log_line(const std::string& when, const std::string& text) {
  std::string line = when + "  ";
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    // An invalid byte costs one unit like the '?' it becomes; a character that would cross the
    // limit is dropped whole, so with 1999 kept a 3-byte sequence ends the loop rather than being
    // split.
    if (kept + std::max<std::size_t>(length, 1) > kAlertLogTextLimit) break;
    if (length == 0) {
      line += '?';
      ++at;
      ++kept;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    // Single-byte controls and DEL become spaces, so an embedded line feed cannot split one entry
    // into two log lines.
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      line += ' ';
    } else {
      line.append(text, at, length);
    }
    at += length;
    kept += length;
  }
  return line + '\n';
}

AlertLog AlertLog::in_user_state_folder() {
  const std::string folder = user_state_folder();
  // No state folder gives a pathless log, whose writes are all skipped.
  return folder.empty() ? AlertLog() : AlertLog(path_in_folder(folder, kAlertLogFileName));
}

void AlertLog::sent(const Text& url, const Text& relay, const Text& recipients,
                    const std::string& what) {
  write(what + " for " + in_utf8(url) + " sent through " + relay + " to " + in_utf8(recipients));
}

void AlertLog::failed(const Text& url, const Text& relay, const Text& failure,
                      const std::string& what) {
  write(what + " for " + in_utf8(url) + " failed through " + relay + " at " + failure);
}

void AlertLog::not_sent(const Text& url, const std::string& why, const std::string& what) {
  write(what + " for " + in_utf8(url) + " not sent: " + why);
}

void AlertLog::account_unusable_at_switch_on(const std::string& why) {
  write("monitoring switched on, but no alert can be sent: " + why);
}

void AlertLog::settings_problem(const std::string& why) {
  write("settings: " + why);
}

void AlertLog::state_problem(const std::string& why) { write("state: " + why); }

void AlertLog::robot_delivered(const std::string& robot, std::size_t messages, bool cut) {
  write(robot + " robot took the message" +
        (messages > 1 ? " (a summary of " + std::to_string(messages) + " messages)" : "") +
        (cut ? " (cut short: longer than the robot takes)" : ""));
}

void AlertLog::robot_not_delivered(const std::string& robot, const std::string& why,
                                   long long retry_in_seconds) {
  write(robot + " robot did not take the message: " + why + "; trying again in " +
        std::to_string(retry_in_seconds) + " s");
}

void AlertLog::robot_gave_up(const std::string& robot, std::size_t messages,
                             const std::string& why) {
  write(robot + " robot gave up after 10 minutes of failures, " + std::to_string(messages) +
        (messages == 1 ? " message" : " messages") + " not delivered: " + why);
}

void AlertLog::robot_dropped(const std::string& robot, std::size_t messages,
                             const std::string& why) const {
  write(robot + " robot: " + std::to_string(messages) +
        (messages == 1 ? " message" : " messages") + " not delivered: " + why);
}

void AlertLog::write(const std::string& text) const {
  if (path_.empty()) return;
  append_log_line(path_, alert_log_line(mail_date_now(), text));
}

}  // namespace brimlow
