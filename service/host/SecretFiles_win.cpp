#include <windows.h>
// Needs windows.h first.
#include <aclapi.h>

#include <memory>

#include "host/SecretFiles.h"
#include "platform/WinText.h"

namespace pontalis {
namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

// Accounts that stand for everybody on the machine (or beyond it).
bool EveryoneSid(PSID sid) {
  for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid,
                                   WinInteractiveSid, WinAnonymousSid, WinBuiltinGuestsSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

}  // namespace

// The file's own DACL, inherited entries included: an entry that allows one
// of the everybody-accounts to read the data makes the file readable by all.
// Deny entries are not weighed against it, so a file so protected is still
// named. A file without a DACL grants everyone everything.
bool ReadableByOthers(const std::string& path) {
  const std::wstring wide = WideFromAnsi(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  if (dacl == nullptr) return true;
  constexpr ACCESS_MASK kRead = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
      continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kRead) != 0 && EveryoneSid(&allowed->SidStart)) return true;
  }
  return false;
}

}  // namespace pontalis
