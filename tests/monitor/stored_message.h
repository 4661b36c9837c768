#pragma once
// Reading back what the capture server stored: a file's bytes, and one message's fields as
// Python's email package decodes them (smtp_parse_message.py).

#include <filesystem>
#include <map>
#include <string>

#include "base/text.h"

namespace brimlow::testing_support {

std::string read_file(const std::filesystem::path& file);

// Field name to value (decoded texts in GBK); empty when the script could not run.
std::map<std::string, Text> parse_message(const std::filesystem::path& file);

}  // namespace brimlow::testing_support
