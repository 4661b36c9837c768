/*
 * Decides whether a file is private to the user who runs the program, and builds the security that
 * new files get so that they are. FileSecurity reads a file's owner and access list through its
 * handle, and not_private_to turns them into a reason in words. The owner is judged first
 * (foreign_owner), then the access list (others_with_access). An empty reason means that only the
 * user, the owner, SYSTEM, Administrators and the owner-rights SID may read or change the data.
 * OwnerOnlySecurity takes the SID from current_user_sid and makes a descriptor that grants that
 * user alone full access.
 */
#include "platform/win32_file_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "platform/win32_files.h"

namespace brimlow::win32 {
namespace {

using Sid = std::vector<unsigned char>;

// An empty Sid, as from a failed well_known, becomes null, and same never matches null.
PSID as_sid(Sid& sid) { return sid.empty() ? nullptr : sid.data(); }

// Sized for the largest possible SID first, then trimmed to the size the system reports; empty
// when the system cannot build it.
Sid well_known(WELL_KNOWN_SID_TYPE type) {
  Sid sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Null on either side never matches, so a missing SID makes no one trusted or denied through it.
bool same(PSID a, PSID b) { return a != nullptr && b != nullptr && EqualSid(a, b); }

// "BUILTIN\Users", "Everyone", or the SID's text when the system cannot name it.
std::string name_of(PSID sid) {
  // Fixed buffers: a longer name makes the lookup fail, and the SID's text is used instead.
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use{};
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    const std::string account = utf8_path(name);
    const std::string within = utf8_path(domain);
    if (!account.empty()) return within.empty() ? account : within + "\\" + account;
  }
  wchar_t* text = nullptr;
  std::string named = "an unknown account";
  if (ConvertSidToStringSidW(sid, &text)) named = utf8_path(text);
  LocalFree(text);
  return named;
}

// The rights that read or write the file's data, or lead to it: changing the access list
// or the owner. Generic rights are mapped to the file's own first.
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA;
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;

// MAXIMUM_ALLOWED counts as full access. Generic bits are then mapped, and only the read and write
// rights above are kept. Example: GENERIC_READ maps to FILE_GENERIC_READ, which holds
// FILE_READ_DATA, so the result is FILE_READ_DATA.
ACCESS_MASK risky_rights(ACCESS_MASK mask) {
  if ((mask & MAXIMUM_ALLOWED) != 0) mask |= FILE_ALL_ACCESS;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask & (kReadRights | kWriteRights);
}

// Only called with a nonzero result of risky_rights, so a mask without either kind does not reach
// the final "change".
std::string what_rights(ACCESS_MASK rights) {
  const bool reads = (rights & kReadRights) != 0;
  const bool writes = (rights & kWriteRights) != 0;
  if (reads && writes) return "read and change";
  return reads ? "read" : "change";
}

}  // namespace

// The first call only learns the buffer size and the second fills it. The SID points into that
// buffer, so its bytes are copied out. The result is empty on any failure.
std::vector<unsigned char> current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  FileHandle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

// The list has room for exactly one allow entry: the ACL header plus the entry, whose SidStart
// placeholder is replaced by the SID's real length.
OwnerOnlySecurity::OwnerOnlySecurity(std::vector<unsigned char> user) : user_(std::move(user)) {
  if (user_.empty()) return;
  const PSID sid = user_.data();
  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid));
  const auto acl = reinterpret_cast<PACL>(acl_.data());
  // Protected: the folder's inheritable entries (Authenticated Users on a second drive's
  // root, say) are not merged in.
  ready_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  // attributes_ points at descriptor_ inside this object, so the object must outlive every use of
  // attributes(). Handles made with it are not inheritable.
  attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
}

// Null when the user's SID was empty or any building step failed.
SECURITY_ATTRIBUTES* OwnerOnlySecurity::attributes() { return ready_ ? &attributes_ : nullptr; }

std::string others_with_access(const ACL* dacl, PSID owner, PSID user) {
  if (dacl == nullptr) return "it has no access list, so everyone may read and change it";
  Sid system = well_known(WinLocalSystemSid);
  Sid administrators = well_known(WinBuiltinAdministratorsSid);
  Sid owner_rights = well_known(WinCreatorOwnerRightsSid);
  Sid everyone = well_known(WinWorldSid);
  const auto trusted = [&](PSID sid) {
    return same(sid, owner) || same(sid, user) || same(sid, as_sid(system)) ||
           same(sid, as_sid(administrators)) || same(sid, as_sid(owner_rights));
  };
  // The rights denied so far, by whom: an entry later in the list cannot grant them to
  // the holders of that SID (Everyone's denial holds for all).
  std::vector<std::pair<PSID, ACCESS_MASK>> denied;
  // Only denials met earlier in the list count, and only those to the same SID or to Everyone.
  const auto denied_to = [&](PSID sid) {
    ACCESS_MASK rights = 0;
    for (const auto& [whom, mask] : denied) {
      if (same(whom, sid) || same(whom, as_sid(everyone))) rights |= mask;
    }
    return rights;
  };
  std::string others;
  ACL_SIZE_INFORMATION size{};
  // An access list with no entries passes the loop untouched and yields an empty reason, since it
  // grants no one.
  if (!GetAclInformation(const_cast<ACL*>(dacl), &size, sizeof size, AclSizeInformation)) {
    return "its access list cannot be read";
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return "its access list cannot be read";
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries only for what is created inside (a folder's) do not apply to the file.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_DENIED_ACE*>(entry);
        // Stored already cut down to the read and write rights, as the allow entries are compared.
        denied.emplace_back(PSID(&ace->SidStart), risky_rights(ace->Mask));
        break;
      }
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = PSID(&ace->SidStart);
        if (trusted(sid)) break;
        // Example: Users denied FILE_WRITE_DATA earlier, then allowed GENERIC_READ |
        // GENERIC_WRITE, keeps FILE_READ_DATA | FILE_APPEND_DATA, which reads "may read and change
        // it".
        const ACCESS_MASK granted = risky_rights(ace->Mask) & ~denied_to(sid);
        if (granted == 0) break;
        if (!others.empty()) others += "; ";
        others += name_of(sid) + " may " + what_rights(granted) + " it";
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Not written for files; whom it admits is not read here, so it is not trusted.
        if (!others.empty()) others += "; ";
        others += "its access list admits an account through an object entry";
        break;
      default:
        // Other kinds (a denial for objects, say) grant nothing.
        break;
    }
  }
  return others;
}

// Empty when the owner is the user, SYSTEM or Administrators. A null user is named "the user".
std::string foreign_owner(PSID owner, PSID user) {
  if (owner == nullptr) return "it has no owner, so anyone may take it";
  Sid system = well_known(WinLocalSystemSid);
  Sid administrators = well_known(WinBuiltinAdministratorsSid);
  if (same(owner, user) || same(owner, as_sid(system)) || same(owner, as_sid(administrators))) {
    return std::string();
  }
  return "it belongs to " + name_of(owner) + ", not to " +
         (user == nullptr ? std::string("the user") : name_of(user)) + " who runs the program";
}

// owner_ and dacl_ point into descriptor_, which the destructor frees, so they are valid only
// while this object lives.
FileSecurity::FileSecurity(HANDLE file) {
  error_ = GetSecurityInfo(file, SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_,
                           nullptr, &dacl_, nullptr, &descriptor_);
  read_ = error_ == ERROR_SUCCESS;
}

FileSecurity::~FileSecurity() { LocalFree(descriptor_); }

// An unacceptable owner is the whole reason, and the access list is then not examined. An empty
// result means private.
std::string not_private_to(const FileSecurity& security, PSID user) {
  if (!security.read()) {
    return "its access list cannot be read (Windows error " + std::to_string(security.error()) +
           ")";
  }
  std::string why = foreign_owner(security.owner(), user);
  if (why.empty()) why = others_with_access(security.dacl(), security.owner(), user);
  return why;
}

}  // namespace brimlow::win32
