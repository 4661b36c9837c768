// The SMTP reply reader's decisions over a reply that arrives in arbitrary slices. The reader
// appends each slice and asks whether the reply is complete, as the client does after every
// read. Properties: however the bytes were cut, the reader stops with the same code and the
// same lines as when the whole reply came at once, leaving at most the LF of the last CR LF
// unread; and that LF, read as the start of the next reply, changes nothing there.

#include <set>

#include "fuzz/fuzz_support.h"
#include "mail/smtp_reply.h"

namespace brimlow {
namespace {

struct Reply {
  int code = -1;
  TextArray keywords;
  TextArray parameters;
  Text last_error;
  bool operator==(const Reply&) const = default;
};

Reply split(std::string_view data, int code) {
  Reply reply;
  reply.code = code;
  split_reply_lines(data, reply.keywords, reply.parameters, reply.last_error);
  return reply;
}

// The server sent `stream` in reply to one command and then waited: no complete reply may end
// at a line end (a CR, with the LF after it) before the stream does, or the bytes after it
// belonged to a reply nobody asked for.
bool is_one_reply(const Text& stream) {
  for (std::size_t cr = stream.find('\r'); cr != Text::npos; cr = stream.find('\r', cr + 1)) {
    const std::size_t end = cr + (cr + 1 < stream.size() && stream[cr + 1] == '\n' ? 2 : 1);
    int code = 0;
    if (end < stream.size() && reply_is_complete(std::string_view(stream).substr(0, end), code)) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace brimlow

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace brimlow;
  FuzzedDataProvider data(bytes, size);
  std::set<std::size_t> cuts;
  const std::size_t cut_count = data.ConsumeIntegralInRange<std::size_t>(0, 16);
  for (std::size_t i = 0; i < cut_count; ++i) cuts.insert(data.ConsumeIntegral<std::uint16_t>());
  const Text stream = data.ConsumeRemainingBytesAsString();
  if (!is_one_reply(stream)) return 0;

  int whole_code = -1;
  const bool whole_complete = reply_is_complete(stream, whole_code);

  // The reader: one slice at a time, until the reply is complete.
  Text read;
  int code = -1;
  bool complete = false;
  std::size_t from = 0;
  cuts.insert(stream.size());
  for (std::size_t cut : cuts) {
    if (cut > stream.size() || cut <= from) continue;
    read += stream.substr(from, cut - from);
    from = cut;
    if (reply_is_complete(read, code)) {
      complete = true;
      break;
    }
  }

  FUZZ_CHECK(complete == whole_complete);
  if (!complete) return 0;
  const Text unread = stream.substr(read.size());
  FUZZ_CHECK(unread.empty() || unread == "\n");
  const Reply whole = split(stream, whole_code);
  Reply sliced = split(read, code);
  // When no line qualifies, the error text is the raw bytes as read: the LF still unread
  // is missing there, and only there.
  if (sliced.keywords.empty() && !unread.empty()) sliced.last_error += unread;
  FUZZ_CHECK(sliced == whole);

  // A reply read without its final LF leaves that LF to the next reply (one that begins
  // with an LF of its own is another matter).
  if (stream[0] == '\n') return 0;
  int next_code = -1;
  FUZZ_CHECK(reply_is_complete("\n" + stream, next_code));
  FUZZ_CHECK(split("\n" + stream, next_code) == whole);
  return 0;
}
