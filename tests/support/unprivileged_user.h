#pragma once
// The user a test's child process runs as when a case needs the system's refusals (a
// read-only folder, a file others may not write): `nobody` when the tests run as root,
// else the caller, who is unprivileged already.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace brimlow::testing_support {

struct UnprivilegedUser {
  uid_t uid = getuid();
  gid_t gid = getgid();
  bool drop = false;  // whether a child must drop to uid and gid first
};

inline UnprivilegedUser unprivileged_user() {
  UnprivilegedUser user;
  if (geteuid() != 0) return user;
  if (const passwd* nobody = getpwnam("nobody")) {
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    user.drop = true;
  }
  return user;
}

// In a forked child: becomes `user` for good. False when the drop failed or could be
// undone (the case would then prove nothing).
inline bool become(const UnprivilegedUser& user) {
  if (!user.drop) return true;
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 &&
         setuid(0) != 0;
}

}  // namespace brimlow::testing_support
