#include "http/body_charset.h"

#include <array>
#include <string_view>

#include "base/codepage.h"
#include "base/text_ops.h"

namespace brimlow {
namespace {

constexpr int kHeadBytes = 1024;

struct LabelAlias {
  std::string_view label;
  const char* converter;
};

// Labels that browsers read differently from ICU's own alias table. Everything else is
// looked up by ICU under the label itself.
constexpr std::array kBrowserLabels = {
    LabelAlias{"gbk", kGbkConverterName},           LabelAlias{"gb2312", kGbkConverterName},
    LabelAlias{"x-gbk", kGbkConverterName},         LabelAlias{"gb_2312-80", kGbkConverterName},
    LabelAlias{"gb_2312", kGbkConverterName},       LabelAlias{"chinese", kGbkConverterName},
    LabelAlias{"csgb2312", kGbkConverterName},      LabelAlias{"csiso58gb231280", kGbkConverterName},
    LabelAlias{"iso-ir-58", kGbkConverterName},     LabelAlias{"cp936", kGbkConverterName},
    LabelAlias{"windows-936", kGbkConverterName},   LabelAlias{"iso-8859-1", "windows-1252"},
    LabelAlias{"iso8859-1", "windows-1252"},    LabelAlias{"iso_8859-1", "windows-1252"},
    LabelAlias{"iso88591", "windows-1252"},     LabelAlias{"latin1", "windows-1252"},
    LabelAlias{"l1", "windows-1252"},           LabelAlias{"ascii", "windows-1252"},
    LabelAlias{"us-ascii", "windows-1252"},     LabelAlias{"cp1252", "windows-1252"},
    LabelAlias{"x-cp1252", "windows-1252"},     LabelAlias{"cp819", "windows-1252"},
    LabelAlias{"ibm819", "windows-1252"},       LabelAlias{"iso-ir-100", "windows-1252"},
    LabelAlias{"csisolatin1", "windows-1252"},  LabelAlias{"windows-1252", "windows-1252"},
    // A page cannot declare UTF-16 in its own meta tag; browsers read it as UTF-8.
    LabelAlias{"utf-16", "UTF-8"},              LabelAlias{"utf-16le", "UTF-8"},
    LabelAlias{"utf-16be", "UTF-8"},
};

// The ICU name of the charset a page label names.
const char* converter_name(const Text& lower_label) {
  const char* name = lower_label.c_str();
  for (const LabelAlias& alias : kBrowserLabels) {
    if (alias.label == lower_label) name = alias.converter;
  }
  return name;
}

}  // namespace

std::optional<Text> decode_charset(const Bytes& bytes, const Text& label) {
  if (label.empty()) return std::nullopt;
  const Text lower = to_lower_ascii(label);
  return decode_to_gbk(bytes, converter_name(lower));
}

void decode_body(const Bytes& body, Text& body_text, PatternMatcher& matcher) {
  if (!matcher.execute(kCharsetPattern, text_left(body_text, kHeadBytes))) return;
  const Text charset = matcher.submatch_text(1, 1);
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    if (std::optional<Text> decoded = decode_charset(body, charset)) body_text = *decoded;
  }
}

}  // namespace brimlow
