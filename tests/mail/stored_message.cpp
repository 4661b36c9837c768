/*
 * Reads back what the capture server stored. MailDirectory makes a unique folder under /tmp and
 * removes it with its contents on destruction. read_file returns a file's raw bytes. parse_message
 * runs the Python parse script on one message and turns each output line of the form name, tab,
 * hex into a map entry of decoded bytes.
 */
#include "tests/mail/stored_message.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/mail/capture_smtp_server.h"

namespace brimlow::testing_support {
namespace {

// Each pair of hex digits becomes one byte, so "e4b8" gives 0xe4 then 0xb8; an odd trailing digit
// is dropped by the i + 1 bound.
Text from_hex(const std::string& hex) {
  Text out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace

MailDirectory::MailDirectory() {
  char pattern[] = "/tmp/brimlow-mail-XXXXXX";
  // mkdtemp fills in the XXXXXX of pattern in place; when it fails, path_ stays empty, and the
  // destructor then removes nothing.
  if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

MailDirectory::~MailDirectory() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, Text> parse_message(const std::filesystem::path& file) {
  const std::string command = std::string(CaptureSmtpServer::kPython) + " '" +
                              SMTP_PARSE_MESSAGE + "' '" + file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::map<std::string, Text> fields;
  if (!pipe) return fields;
  // A field longer than this buffer would be split across fgets calls, and only its first part has
  // the tab.
  char line[65536];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text = line;
    const std::size_t tab = text.find('\t');
    // Lines without a tab carry no field and are skipped.
    if (tab == std::string::npos) continue;
    std::string hex = text.substr(tab + 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    fields[text.substr(0, tab)] = from_hex(hex);
  }
  return fields;
}

}  // namespace brimlow::testing_support
