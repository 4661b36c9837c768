#pragma once
// Reading back what the capture server stored: a file's bytes, and one message's fields as
// Python's email package decodes them (smtp_parse_message.py).

#include <filesystem>
#include <map>
#include <string>

#include "base/text.h"

namespace brimlow::testing_support {

// A fresh folder below /tmp for one test's stored messages, removed with everything in it.
class MailDirectory {
 public:
  MailDirectory();
  ~MailDirectory();
  MailDirectory(const MailDirectory&) = delete;
  MailDirectory& operator=(const MailDirectory&) = delete;
  // Empty when no folder could be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);

// Field name to value (decoded texts in GBK); empty when the script could not run.
std::map<std::string, Text> parse_message(const std::filesystem::path& file);

}  // namespace brimlow::testing_support
