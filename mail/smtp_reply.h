#pragma once
// The rules that turn the bytes of one SMTP reply into its code and lines, apart from the
// socket that delivers them, so the reader's decisions can be tested on any byte slices.

#include <string_view>

#include "base/text.h"

namespace brimlow {

// A reply is complete when the line ended by its last CR is at least four characters long
// with a space as the fourth; `code` is then the number it starts with. "250-..." lines
// announce more lines to come. Without any CR nothing is complete: the last line may not
// have arrived whole, so the answer never depends on how the bytes were cut.
bool reply_is_complete(std::string_view data, int& code);

// One keyword and parameter pair per line of more than four characters (the code and its
// separator dropped); `last_error` becomes the last line's pair joined by a space, or the
// raw data when no line qualified. The lists are appended to. An LF at the very start is
// the end of the reply before (its CR LF came in two reads) and is ignored.
void split_reply_lines(std::string_view data, TextArray& keywords, TextArray& parameters,
                       Text& last_error);

}  // namespace brimlow
