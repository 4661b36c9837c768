#include "notify/settings_cache.h"

#include <utility>

namespace brimlow {

NotifySettingsCache::NotifySettingsCache(std::vector<std::string> places, Clock now,
                                         Reader read)
    : places_(std::move(places)), now_(std::move(now)), read_(std::move(read)) {}

const NotifySettingsRead& NotifySettingsCache::current() {
  const auto now = now_();
  if (looked_at_ && now - *looked_at_ < kLookEvery) return in_force_;
  looked_at_ = now;
  const Where where = where_now();
  const bool changed = where != where_ || where.look.status == FileLook::Status::kUnknown;
  if (!changed && !read_again_) return in_force_;
  where_ = where;
  NotifySettingsRead read = read_(places_);
  // A file that could not be read may be mended without a change its stamp shows (an
  // access list put right), and one read just after it changed may change again within
  // the same tick of its time stamp: either is read once more at the next look.
  read_again_ = changed || read.file == SettingsFileState::kUnusable;
  take(std::move(read));
  return in_force_;
}

NotifySettingsCache::Where NotifySettingsCache::where_now() const {
  // The first place where anything is found is the one the reader takes.
  for (std::size_t i = 0; i < places_.size(); ++i) {
    FileLook look = look_at_file(places_[i]);
    if (look.status != FileLook::Status::kMissing) return {static_cast<int>(i), look};
  }
  return {};
}

void NotifySettingsCache::take(NotifySettingsRead read) {
  const bool clean = read.file == SettingsFileState::kRead && read.problem.empty();
  // Without a clean read before it, a file with a problem is the best there is: the robots
  // it names speak, as they always did.
  const bool trusted =
      clean || (read.file == SettingsFileState::kRead && !robots_from_clean_read_);
  if (trusted) {
    robots_from_clean_read_ = clean;
    in_force_ = std::move(read);
    return;
  }
  const NotifySettings& kept = in_force_.settings;
  if (read.settings.robots != kept.robots || read.settings.robot_keyword != kept.robot_keyword) {
    if (read.problem.empty()) read.problem = "no settings file is found any more";
    const std::size_t robots = kept.robots.size();
    read.problem += "; the robots keep the settings read before (" + std::to_string(robots) +
                    (robots == 1 ? " robot" : " robots") +
                    ") until the file is read whole without a problem";
    read.settings.robots = kept.robots;
    read.settings.robot_keyword = kept.robot_keyword;
  }
  in_force_ = std::move(read);
}

}  // namespace brimlow
