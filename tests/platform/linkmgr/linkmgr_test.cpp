/*
 * Checks how the link manager fails when no transport library can be loaded, how it fits message
 * templates into a buffer, and how the registry functions keep values in a file. Registrations run
 * against an empty library folder, and their trace callback gathers the messages for checking. The
 * registry test writes through one key, closes it, makes the platform forget its profiles and then
 * reads through a new key, so the order of those steps is what makes it a test of stored values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/linkmgr/netlib.h"
#include "platform/linkmgr/registry.h"
#include "tests/support/temp_home.h"

namespace {

// The trace callback is a plain function with no context argument, so its messages land in this
// global; a test clears it before use.
std::vector<std::string> traces;
void collect(DWORD, int, LPCSTR text) { traces.push_back(text); }

TEST(Linkmgr, MissingOrUnknownTransportFailsTheRegistration) {
  std::string empty = tmtest::makeTempDir("linkmgr-libs");
  linkmgrSetLibraryFolder(empty.c_str());
  // An unlikely start value: if it is still -7 afterwards, a failed registration left the caller's
  // handle alone.
  int handle = -7;
  traces.clear();
  // Every network whose library is absent, and a type no library serves.
  for (int type : {WNET_TYPE_SPX, WNET_TYPE_NETBIOS, WNET_TYPE_TCPIP, WNET_TYPE_VINES, 3, -1}) {
    EXPECT_EQ(WNetRegister(WNET_MODE_CLIENT, 0x10D, type, nullptr, 0, nullptr, "QWServer", collect, &handle), 0)
        << type;
    EXPECT_EQ(handle, -7);
  }
  EXPECT_FALSE(traces.empty());
  // The first type tried is SPX, so the first trace must name that library's full path in the
  // folder set above.
  EXPECT_NE(traces[0].find(empty + "/spxlink.so"), std::string::npos);
  // Calls on a registration that does not exist do nothing.
  EXPECT_EQ(WNetCall(5, 0, "server"), 0u);
  EXPECT_EQ(WNetSend(5, 1, "x", 1, 0), 0);
  EXPECT_EQ(WNetDeregister(5, nullptr), 0);
  EXPECT_EQ(WNetEnumServers(5, nullptr), 0);
  // The folder setting outlives the test, so it is reset before the folder is deleted.
  linkmgrSetLibraryFolder(nullptr);
  tmtest::removeTree(empty);
}

TEST(Linkmgr, TemplatesFitTheBuffer) {
  char small[10];
  // Ten bytes hold nine characters and the terminator; the result counts only the nine.
  EXPECT_EQ(WNetGetRscString(WNET_RSC_HOST_UNKNOWN, small, sizeof small), 9);
  EXPECT_EQ(std::string(small), "The TCP/I");
  char buf[128];
  EXPECT_EQ(WNetGetRscString(999, buf, sizeof buf), 0);
}

TEST(Registry, ValuesLiveInTheHomeFolderFile) {
  HKEY key;
  const char* path = "Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network";
  // Opening does not create: the key has to be missing here for the creation below to report a new
  // one.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
  DWORD v = 0x1234abcd;
  ASSERT_EQ(RegSetValueExA(key, "Priority", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  const char text[] = "hello";
  ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  RegCloseKey(key);
  platformForgetProfiles();

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The size goes in as the buffer's capacity and comes back as the value's length.
  DWORD type = 0, got = 0, size = sizeof got;
  ASSERT_EQ(RegQueryValueExA(key, "Priority", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(got, v);
  // Three bytes cannot hold "hello" with its terminator, so the call reports more data and sets
  // the size to the six bytes needed.
  char s[3];
  size = sizeof s;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(s), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "Priority"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Priority", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Names that would break the file's lines are refused.
  EXPECT_NE(RegSetValueExA(key, "a=b", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  // A line break inside a value is refused just as a bad name is.
  const char twoLines[] = "x\ny";
  EXPECT_NE(RegSetValueExA(key, "T", 0, REG_SZ, reinterpret_cast<const BYTE*>(twoLines), sizeof twoLines),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Bad]Key", 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
