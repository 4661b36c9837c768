#pragma once
// What the account file tests share: a built-in account to fall back on, a well-formed
// start of a file, and a scratch folder holding the two places the file is looked for,
// each with the settings file's name and the earlier one.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mail/mail_account.h"
#include "mail/mail_account_file.h"
#include "platform/private_files.h"

namespace brimlow::testing_support {

inline MailAccount built_in() {
  MailAccount account;
  account.host = "127.0.0.1";
  account.port = 25;
  account.sender = "alerts@brimlow.local";
  account.credential = "00";
  account.key_source = "brimlow.local";
  account.xor_constant = 90;
  account.site_url = "http://built.in/";
  account.contact_url = "http://built.in/contact";
  return account;
}

inline constexpr const char* kGood =
    "host = smtp.example.org\nport = 465\ntls = tls\nsender = me@example.org\n";

class AccountFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() /
            ("brimlow-account-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(root_)) << root_.string();
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "config");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The earlier names.
  std::string beside() const { return (root_ / "program" / kPortableAccountFileName).string(); }
  std::string user() const { return (root_ / "config" / kUserAccountFileName).string(); }
  // brimlow.conf at each place.
  std::string beside_settings() const { return (root_ / "program" / kSettingsFileName).string(); }
  std::string user_settings() const { return (root_ / "config" / kSettingsFileName).string(); }
  std::vector<std::string> places() const {
    return settings_file_paths({{beside_settings(), beside()}, {user_settings(), user()}});
  }

  // The file as the set-up tool leaves it: private to its owner.
  static void write(const std::string& path, const std::string& text) {
    const std::string failure = write_private_file(path, text);
    ASSERT_TRUE(failure.empty()) << failure;
  }

  std::filesystem::path root_;
};

}  // namespace brimlow::testing_support
