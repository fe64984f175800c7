// The Windows side of the check for secret files every account can read:
// real files with real ACLs.
#include <gtest/gtest.h>
#include <windows.h>
// Needs windows.h first.
#include <aclapi.h>

#include <fstream>
#include <memory>
#include <vector>

#include "TempDir.h"
#include "host/SecretFiles.h"

namespace pontalis {
namespace {

// SetEntriesInAclW and GetNamedSecurityInfoW hand back buffers to be freed with LocalFree; this
// deleter lets unique_ptr do that on every return path.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

// Gives the file a protected DACL (nothing inherited) that allows each of
// `readers` to read; false when the system refuses it.
bool SetReaders(const std::wstring& path, const std::vector<WELL_KNOWN_SID_TYPE>& readers) {
  // sids holds the SID bytes that each entry's trustee points into, so it must live until the ACL
  // has been built from them.
  std::vector<std::vector<BYTE>> sids;
  std::vector<EXPLICIT_ACCESSW> entries;
  for (WELL_KNOWN_SID_TYPE type : readers) {
    // SECURITY_MAX_SID_SIZE fits any SID; CreateWellKnownSid writes the real size back, and the
    // null domain limits this to local and built-in SIDs.
    DWORD size = SECURITY_MAX_SID_SIZE;
    sids.emplace_back(size);
    if (!CreateWellKnownSid(type, nullptr, sids.back().data(), &size)) return false;
  }
  for (auto& sid : sids) {
    EXPLICIT_ACCESSW entry{};
    // SET_ACCESS with NO_INHERITANCE gives each reader one plain allowing entry for GENERIC_READ.
    entry.grfAccessPermissions = GENERIC_READ;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
    entries.push_back(entry);
  }
  PACL acl = nullptr;
  // A null old ACL builds the new one from these entries alone, so nothing earlier is kept.
  if (SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl) !=
      ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, LocalFreer> owned(acl);
  // SetNamedSecurityInfoW takes a non-const name, hence the copy.
  std::wstring name = path;
  // PROTECTED_DACL_SECURITY_INFORMATION keeps the temp folder's inheritable entries from being
  // added, so the DACL holds only the given readers.
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

// Whether the file's DACL now holds exactly one allowing entry per reader.
bool KeptReaders(const std::wstring& path, const std::vector<WELL_KNOWN_SID_TYPE>& readers) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  // A null DACL or an entry count other than the number of readers fails the check at once.
  if (dacl == nullptr || dacl->AceCount != readers.size()) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    // Each entry is read as an allowing entry and its SID must be one of the readers; the order of
    // entries is not checked.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    bool known = false;
    for (WELL_KNOWN_SID_TYPE type : readers)
      known = known || IsWellKnownSid(&allowed->SidStart, type);
    if (!known) return false;
  }
  return true;
}

TEST(SecretFilesWin, NamesAFileThatUsersOrEveryoneMayRead) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "Varzo_Con.ini";
  std::ofstream(file) << "Provider=SQLOLEDB.1;Password=segredo\n";
  struct Case {
    std::vector<WELL_KNOWN_SID_TYPE> readers;
    bool readable;
  } cases[] = {
      {{WinLocalSystemSid, WinBuiltinAdministratorsSid}, false},
      {{WinLocalSystemSid, WinBuiltinAdministratorsSid, WinBuiltinUsersSid}, true},
      {{WinWorldSid}, true},
      {{WinAuthenticatedUserSid}, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetReaders(file.wstring(), c.readers)) << GetLastError();
    // A DACL that does not come back as set means the file system keeps none of its own, so the
    // expectations below could not hold.
    if (!KeptReaders(file.wstring(), c.readers)) {
      GTEST_SKIP() << "this file system keeps no ACL of its own (Wine derives one from the "
                      "Unix mode)";
    }
    // Only system plus administrators is private; adding built-in users, or giving read to
    // everyone or to authenticated users, makes the file readable by others.
    EXPECT_EQ(ReadableByOthers(file.string()), c.readable) << c.readers.size() << " readers";
  }
  // A file that does not exist is reported as not readable.
  EXPECT_FALSE(ReadableByOthers((dir.path() / "missing").string()));
}

}  // namespace
}  // namespace pontalis
