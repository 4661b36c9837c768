#pragma once
// The notices' settings as every counted check sees them, without reading the file at
// every check: the places are looked at (which one holds the file, and that file's
// identity, size and last change) at most once a second, and the file is read again only
// when that changed. A corrected file therefore takes effect within a second, without a
// restart.
//
// The robots follow only a file read whole without a problem. A read that fails for a
// moment (an editor saving, a sharing violation, a half-written file, the file gone while
// it is replaced) keeps the robots and their keyword as they were, so their queued
// messages are not dropped; the problem then says so, and the notices log it once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notify/notify_settings.h"
#include "platform/file_stamp.h"

namespace brimlow {

class NotifySettingsCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Reader = std::function<NotifySettingsRead(const std::vector<std::string>& places)>;

  // How long a look at the places stands.
  static constexpr std::chrono::seconds kLookEvery{1};

  explicit NotifySettingsCache(std::vector<std::string> places,
                               Clock now = &std::chrono::steady_clock::now,
                               Reader read = &read_notify_settings);

  // The settings in force now.
  const NotifySettingsRead& current();

 private:
  // Which place holds the file (-1: none), and what is there.
  struct Where {
    int place = -1;
    FileLook look;
    bool operator==(const Where&) const = default;
  };
  Where where_now() const;
  // Takes a fresh read, keeping the robots when it cannot be trusted with them.
  void take(NotifySettingsRead read);

  std::vector<std::string> places_;
  Clock now_;
  Reader read_;
  std::optional<std::chrono::steady_clock::time_point> looked_at_;
  Where where_;
  // The next look reads the file even when it shows no change.
  bool read_again_ = true;
  NotifySettingsRead in_force_;
  // The robots in force came from a file read whole without a problem.
  bool robots_from_clean_read_ = false;
};

}  // namespace brimlow
