#pragma once
// Access lists on Windows: the owner-only security a private file (or the password
// command's pipe) is created with, and the decision whether a file's access list lets
// anyone else in. Only platform/win32_*.cpp and their tests include this.

#include <windows.h>

#include <string>
#include <vector>

namespace brimlow::win32 {

// The user this program runs as (its token's user); empty when the token cannot be read.
std::vector<unsigned char> current_user_sid();

// A security descriptor whose owner is `user` and whose access list gives `user` full
// access and nobody else anything, protected against inherited entries.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(std::vector<unsigned char> user = current_user_sid());
  // The descriptor points into this object's own buffers.
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  bool ready() const { return ready_; }
  // For CreateFileW and CreateNamedPipeW; null when not ready.
  SECURITY_ATTRIBUTES* attributes();
  PACL access_list() { return ready_ ? reinterpret_cast<PACL>(acl_.data()) : nullptr; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// Who besides `owner`, `user` (who runs the program), SYSTEM and the Administrators may
// read or write a file whose access list is `dacl` (null: no list, which lets everyone in),
// in a few words ("Everyone may read it"); empty when nobody. Rights that lead to reading
// or writing count too: changing the list or the owner. A deny entry takes rights away
// only from the one it names and from Everyone's holders, so the answer errs towards
// refusing.
std::string others_with_access(const ACL* dacl, PSID owner, PSID user);

// Why `owner` may not own a private file of `user`'s (a user other than `user`, SYSTEM or
// the Administrators: the owner may change the list at will); empty when it may.
std::string foreign_owner(PSID owner, PSID user);

// The access list and owner of an open file (opened with READ_CONTROL).
class FileSecurity {
 public:
  explicit FileSecurity(HANDLE file);
  ~FileSecurity();
  FileSecurity(const FileSecurity&) = delete;
  FileSecurity& operator=(const FileSecurity&) = delete;
  bool read() const { return read_; }
  DWORD error() const { return error_; }
  const ACL* dacl() const { return dacl_; }
  PSID owner() const { return owner_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PACL dacl_ = nullptr;
  PSID owner_ = nullptr;
  bool read_ = false;
  DWORD error_ = 0;
};

// Why a file with this security is not private to `user`; empty when it is.
std::string not_private_to(const FileSecurity& security, PSID user);

}  // namespace brimlow::win32
