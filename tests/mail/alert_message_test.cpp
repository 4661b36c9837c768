#include "mail/alert_message.h"

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "base/text_ops.h"

namespace brimlow {
namespace {

// Only the links matter to the message; the rest of the account is not read.
MailAccount test_account() {
  MailAccount account;
  account.site_url = "http://site.test/";
  account.contact_url = "http://site.test/contact";
  return account;
}

TEST(AlertBodyTest, TheStatusLineSitsBetweenHeadAndTailAsItIs) {
  const MailAccount account = test_account();
  const Text url = "http://x.test/?a=<b>&c";
  const Text status = "500 Internal Server Error";
  const Text body = alert_body(account, url, status);

  // Inserted without escaping, between the highlight box's opening and closing tags.
  const Text inserted = url + gbk(u" - 错误码：") + status;
  const int at = text_find(body, inserted);
  ASSERT_GT(at, 1);
  EXPECT_EQ(body[at - 2], '>');
  EXPECT_EQ(text_middle(body, at + static_cast<int>(inserted.size()), 4), "</p>");
  // The card is identical around whatever is inserted.
  const Text other = alert_body(account, "u", "s");
  EXPECT_EQ(text_left(body, at - 1), text_left(other, at - 1));
  EXPECT_EQ(text_right(body, 200), text_right(other, 200));

  // CR LF line ends only.
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') {
      ASSERT_TRUE(i > 0 && body[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  EXPECT_NE(text_find(body, gbk(u"不您的网站出现无法访问的情况，具体网址：")), -1);
  EXPECT_NE(text_find(body, gbk(u"若此邮件不是您请求的，请忽略并删除！")), -1);
  EXPECT_NE(text_find(body, "href=\"http://site.test/contact\""), -1);
  EXPECT_NE(text_find(body, "href=\"http://site.test/\""), -1);
}

TEST(AlertBodyTest, AnEmptyStatusAddsNothing) {
  const Text body = alert_body(test_account(), "http://x.test/", "");
  EXPECT_NE(text_find(body, "http://x.test/" + gbk(u" - 错误码：") + "</p>"), -1);
}

TEST(AlertBodyTest, TheOperatorsLinksGoInByteForByte) {
  // A link with double-byte characters (an internationalised host written as GBK) must
  // reach the card as the same bytes, not as one character per byte.
  MailAccount account = test_account();
  account.site_url = "http://" + gbk(u"岚舍") + ".test/";
  account.contact_url = "http://" + gbk(u"岚舍") + ".test/" + gbk(u"联系");
  const Text body = alert_body(account, "u", "s");
  EXPECT_NE(text_find(body, "href=\"" + account.site_url + "\""), -1);
  EXPECT_NE(text_find(body, "href=\"" + account.contact_url + "\""), -1);
}

TEST(AlertSubjectTest, IsTheGbkSubject) {
  // "站点无法访问 - Brimlow提醒您", byte for byte as code page 936 spells it.
  EXPECT_EQ(alert_subject(),
            "\xD5\xBE\xB5\xE3\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA - Brimlow\xCC\xE1\xD0\xD1\xC4\xFA");
}

}  // namespace
}  // namespace brimlow
