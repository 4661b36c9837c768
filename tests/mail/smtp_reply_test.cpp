#include "mail/smtp_reply.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/case_name.h"

namespace brimlow {
namespace {

struct ReplyRead {
  bool complete = false;
  int code = -1;
  std::size_t bytes_read = 0;
  TextArray keywords;
  TextArray parameters;
  Text last_error;
};

// Reads the pieces in order as the client reads its socket: append, then ask whether the
// reply is complete; stops at the first complete one.
ReplyRead read_pieces(const std::vector<Text>& pieces) {
  ReplyRead read;
  Text data;
  for (const Text& piece : pieces) {
    data += piece;
    if (reply_is_complete(data, read.code)) {
      read.complete = true;
      break;
    }
  }
  read.bytes_read = data.size();
  if (read.complete) split_reply_lines(data, read.keywords, read.parameters, read.last_error);
  return read;
}

struct SliceCase {
  const char* name;
  std::vector<Text> pieces;
};

class SmtpReplySliceTest : public ::testing::TestWithParam<SliceCase> {};

// However the reply was cut, the reader ends with what the whole reply in one piece gives.
TEST_P(SmtpReplySliceTest, ResultDoesNotDependOnTheCuts) {
  const SliceCase& c = GetParam();
  Text whole;
  for (const Text& piece : c.pieces) whole += piece;
  const ReplyRead at_once = read_pieces({whole});
  const ReplyRead sliced = read_pieces(c.pieces);
  ASSERT_TRUE(at_once.complete);
  EXPECT_TRUE(sliced.complete);
  EXPECT_EQ(sliced.code, at_once.code);
  EXPECT_EQ(sliced.keywords, at_once.keywords);
  EXPECT_EQ(sliced.parameters, at_once.parameters);
  EXPECT_EQ(sliced.last_error, at_once.last_error);
  // At most the LF of the last CR LF stays for the next read.
  EXPECT_GE(sliced.bytes_read + 1, whole.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpReplySliceTest,
    ::testing::Values(
        SliceCase{"cut after the code", {"250 ", "OK\r\n"}},
        SliceCase{"cut inside the auth line", {"250-peer\r\n250 AUTH LO", "GIN PLAIN\r\n"}},
        SliceCase{"cut before the lf", {"250 OK\r", "\n"}},
        SliceCase{"byte by byte", {"2", "5", "0", "-", "a", "\r", "\n", "2", "5", "0", " ", "b",
                                   "\r", "\n"}}),
    testing_support::CaseName());

TEST(SmtpReplyTest, NothingIsCompleteBeforeItsCr) {
  int code = -1;
  EXPECT_FALSE(reply_is_complete("250 OK", code));
  EXPECT_FALSE(reply_is_complete("250-a\r\n250 b", code));  // the last CR ends a "-" line
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(reply_is_complete("250 OK\r", code));
  EXPECT_EQ(code, 250);
}

// The LF left over from the greeting's CR LF begins the EHLO reply; its first line is still
// the AUTH line, so the login is found.
TEST(SmtpReplyTest, LeftOverLfBelongsToTheReplyBefore) {
  TextArray keywords;
  TextArray parameters;
  Text last_error;
  split_reply_lines("\n250-AUTH LOGIN\r\n250 OK\r\n", keywords, parameters, last_error);
  EXPECT_EQ(keywords, (TextArray{"AUTH", "OK"}));
  EXPECT_EQ(parameters, (TextArray{"LOGIN", ""}));
  keywords.clear();
  split_reply_lines("\n550 \r\n", keywords, parameters, last_error);
  EXPECT_TRUE(keywords.empty());
  EXPECT_EQ(last_error, "550 \r\n");
}

}  // namespace
}  // namespace brimlow
