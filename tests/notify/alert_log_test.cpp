// The alert log's lines: one line of valid UTF-8 each, whatever the relay or the list put
// into them, with the window's GBK texts converted, and nothing written without a file.

#include "notify/alert_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "base/codepage.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace brimlow {
namespace {

using testing_support::CaseName;

struct LineCase {
  const char* name;
  std::string text;
  std::string expected;  // the line after "<when>  ", without its line feed
};

class AlertLogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(AlertLogLineTest, IsOneLineOfValidUtf8) {
  const LineCase& c = GetParam();
  EXPECT_EQ(alert_log_line("WHEN", c.text), "WHEN  " + c.expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AlertLogLineTest,
    ::testing::Values(
        LineCase{"plain", "alert for http://a/ sent", "alert for http://a/ sent"},
        LineCase{"utf8 kept", "\xE7\xBD\x91\xE5\x9D\x80 ok", "\xE7\xBD\x91\xE5\x9D\x80 ok"},
        // A relay's multi-line reply or a stray CR cannot start a forged line.
        LineCase{"line breaks", "550 no\r\n2026 forged line\ttab", "550 no  2026 forged line tab"},
        LineCase{"controls", std::string("a\0b\x1b[31m\x7f", 9), "a b [31m "},
        // GBK bytes the relay sent back, a lone continuation byte, a cut sequence, an
        // overlong form and a surrogate: each bad byte is a '?'.
        LineCase{"not utf8", "\xD6\xD0 \x80 \xE7\xBD \xC0\xAF \xED\xA0\x80",
                 "?? ? ?? ?? ???"},
        LineCase{"four-byte kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}),
    CaseName());

TEST(AlertLogLineTest, ALongTextIsCutAtACharactersStart) {
  // Three-byte characters: the limit falls inside one, which is left out whole.
  std::string text;
  while (text.size() < kAlertLogTextLimit + 10) text += "\xE7\xBD\x91";
  const std::string line = alert_log_line("W", text);
  const std::string kept = line.substr(3, line.size() - 4);
  EXPECT_LE(kept.size(), kAlertLogTextLimit);
  EXPECT_GT(kept.size(), kAlertLogTextLimit - 3);
  EXPECT_EQ(kept.size() % 3, 0u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(AlertLogTest, WritesTheWindowsGbkTextsAsUtf8WithTheLocalTime) {
  testing_support::TempDir dir;
  const std::string path = dir.file("state/brimlow.log");
  AlertLog log(path);
  // GBK 中文 in the address and the mailbox.
  log.sent("http://\xD6\xD0\xCE\xC4.test/", "smtp.test:465", gbk(u"张三@例子.test"));
  log.failed("http://a.test/", "smtp.test:465", "RCPT TO: 550 no such user");
  log.not_sent("http://b.test/", "mail account file /x/mail.conf: line 3: unknown key 'hots'");
  log.account_unusable_at_switch_on("mail account file /x/mail.conf: no 'host' line");

  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // "Sun, 13 Dec 2026 14:30:05 +0800  ..."
  const std::string when =
      R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} [+-]\d{4}  )";
  const std::regex expected(
      when + "alert for http://\xE4\xB8\xAD\xE6\x96\x87\\.test/ sent through smtp\\.test:465 to "
             "\xE5\xBC\xA0\xE4\xB8\x89@\xE4\xBE\x8B\xE5\xAD\x90\\.test\n" +
      when + "alert for http://a\\.test/ failed through smtp\\.test:465 at RCPT TO: "
             "550 no such user\n" +
      when + "alert for http://b\\.test/ not sent: mail account file /x/mail\\.conf: line 3: "
             "unknown key 'hots'\n" +
      when + "monitoring switched on, but no alert can be sent: mail account file "
             "/x/mail\\.conf: no 'host' line\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(AlertLogTest, WithoutAFileNothingIsWrittenAnywhere) {
  testing_support::TempDir dir;
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  AlertLog().sent("http://a/", "relay:25", "me@x");
  AlertLog().not_sent("http://a/", "why");
  std::filesystem::current_path(here);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(AlertLog().path(), "");
}

}  // namespace
}  // namespace brimlow
