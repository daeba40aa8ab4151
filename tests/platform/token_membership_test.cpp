/*
 * Builds SIDs from an authority and one or two sub-authorities and asks CheckTokenMembership, with
 * a null token, whether the process belongs to them. Two environment variables steer the answers,
 * so the membership test unsets both before it sets either. The failure test reads GetLastError
 * straight after the failing call, before another call can replace it.
 */
#include "platform/advapi32/token_membership.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

// Only the first count of a and b enter the SID, so Member(1, rid, 0) makes a one-part SID and the
// 0 is ignored.
BOOL Member(BYTE count, DWORD a, DWORD b, bool nt = true) {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(nt ? &nt_authority : &world, count, a, b, 0, 0, 0, 0, 0, 0, &sid));
  // Starts as neither TRUE nor FALSE, so an answer left unwritten cannot pass an EXPECT_FALSE.
  BOOL member = 2;
  EXPECT_TRUE(CheckTokenMembership(nullptr, sid, &member));
  EXPECT_EQ(FreeSid(sid), nullptr);
  return member;
}

TEST(TokenMembership, FollowsTheProcessMarks) {
  unsetenv(brindle::platform::kLocalSystemVariable);
  unsetenv(brindle::platform::kElevatedVariable);
  EXPECT_FALSE(Member(1, SECURITY_LOCAL_SYSTEM_RID, 0));
  EXPECT_FALSE(Member(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS));
  EXPECT_TRUE(Member(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS));
  EXPECT_TRUE(Member(1, SECURITY_AUTHENTICATED_USER_RID, 0));
  EXPECT_TRUE(Member(1, SECURITY_WORLD_RID, 0, false));
  {
    brindle::test::ScopedVariable elevated(brindle::platform::kElevatedVariable, "1");
    EXPECT_FALSE(Member(1, SECURITY_LOCAL_SYSTEM_RID, 0));
    EXPECT_TRUE(Member(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS));
  }
  // The elevated variable's scope has ended, so the administrators answer below comes from this
  // variable alone.
  brindle::test::ScopedVariable system(brindle::platform::kLocalSystemVariable, "1");
  EXPECT_TRUE(Member(1, SECURITY_LOCAL_SYSTEM_RID, 0));
  EXPECT_TRUE(Member(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS));
  EXPECT_FALSE(Member(1, 19, 0));  // LocalService is somebody else.
}

TEST(TokenMembership, DocumentedFailures) {
  PSID sid = nullptr;
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  EXPECT_FALSE(AllocateAndInitializeSid(&authority, 0, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A SID made here takes 1 to 8 sub-authorities; 0 and 9 are the values just outside.
  EXPECT_FALSE(AllocateAndInitializeSid(&authority, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
  ASSERT_TRUE(AllocateAndInitializeSid(&authority, 1, 18, 0, 0, 0, 0, 0, 0, 0, &sid));
  BOOL member = FALSE;
  EXPECT_FALSE(CheckTokenMembership(reinterpret_cast<HANDLE>(0x40), sid, &member));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CheckTokenMembership(nullptr, sid, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A zero first byte is no valid SID revision, which must be 1.
  int notASid = 0;
  EXPECT_FALSE(CheckTokenMembership(nullptr, &notASid, &member));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  FreeSid(sid);
}

}  // namespace
