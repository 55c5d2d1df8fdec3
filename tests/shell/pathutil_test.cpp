/*
 * Tests the helpers for paths, files and local folder mappings against real files. FileHelpers
 * gives its tests a temporary home and a message box handler that collects the error texts in
 * boxes, so a test can check both a helper's return value and the words it shows. The PathHelpers
 * tests need neither, as they look at return values alone. The last test builds a session and a
 * small folder tree to see how a mapping is stored and inherited.
 */
#include "shell/pathutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "items/fileitems.h"
#include "items/folderitem.h"
#include "protocol/clientsession.h"
#include "protocol/localpaths.h"
#include "shell/inifile.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

// The stream is a temporary, so the file is written and closed when the statement ends. It holds
// one byte, which the length test builds on.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Collects the error boxes the helpers show.
class FileHelpers : public ::testing::Test {
 protected:
  void SetUp() override { setMessageBoxHandler(Boxes::answer, &boxes); }
  // The handler points into this fixture object, so it is removed before the object is destroyed.
  void TearDown() override { setMessageBoxHandler(nullptr, nullptr); }
  TempHome home;
  Boxes boxes;
};

TEST(PathHelpers, TrailingSeparatorAndExtension) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"", "/"}, {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"rel", "rel/"}};
  for (const auto& c : cases) {
    CString p(c.in);
    ensureTrailingBackslash(p);
    EXPECT_STREQ(p, c.out) << c.in;
  }
  // Null means there is no dot at all, while a name ending in a dot gives an empty string. A
  // caller has to check for null before using the result.
  EXPECT_EQ(getFileExtension("noext"), nullptr);
  EXPECT_STREQ(getFileExtension("a.tar.gz"), "gz");
  EXPECT_STREQ(getFileExtension("dot."), "");
}

// Characters are replaced one for one, so "../../etc/passwd" keeps its dots but loses its
// separators. Names made only of one or two dots are replaced because they mean folders, and a
// leading hyphen because commands would read it as an option.
TEST(PathHelpers, SafeFileNamesStayOneNameInOneFolder) {
  struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"Quarterly report.doc", "Quarterly report.doc"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b", "a_b"},
      {".", "_"},
      {"..", "__"},
      {"", "_"},
      {"-rf", "_rf"},
      {"line\nbreak\ttab\x7f", "line_break_tab_"},
      // Names stay 1252 (the disk spelling is made where files are opened);
      // the bytes 1252 leaves unassigned would be control characters there.
      {"caf\xe9 \x80 \x93x\x94", "caf\xe9 \x80 \x93x\x94"},
      {"odd\x81\x8d", "odd__"},
  };
  for (const auto& c : cases) EXPECT_STREQ(makeSafeFileName(c.title), c.name) << c.title;
  EXPECT_STREQ(makeSafeFileName(nullptr), "_");
  std::string longTitle(1000, 'a');
  EXPECT_EQ(strlen(makeSafeFileName(longTitle.c_str())), 255u);
  // The length is the disk's: 0xE9 takes two bytes there.
  const std::string wide(200, '\xe9');
  // 127 characters take 254 bytes and fit the limit of 255; one more would need 256. The cut
  // therefore falls between characters, not within one.
  EXPECT_EQ(std::string(makeSafeFileName(wide.c_str())), std::string(127, '\xe9'));
}

TEST(PathHelpers, TempDirectoryEndsInASeparatorAndStaysFixed) {
  // The first call fixes the result for the rest of the process, so it has to come before TEMP is
  // changed.
  const CString first = getTempDirectory();
  ASSERT_FALSE(first.IsEmpty());
  EXPECT_EQ(first[first.GetLength() - 1], '/');
  setenv("TEMP", "/somewhere-else", 1);
  EXPECT_EQ(getTempDirectory(), first);
  unsetenv("TEMP");
}

// Every failure gives 0.0, so a caller cannot tell a bad path from a full disk.
TEST(PathHelpers, FreeSpaceOnlyForAbsolutePosixPaths) {
  EXPECT_GT(getDiskFreeSpace("/tmp"), 0.0);
  EXPECT_EQ(getDiskFreeSpace("relative/dir"), 0.0);
  EXPECT_EQ(getDiskFreeSpace("C:\\"), 0.0);
  EXPECT_EQ(getDiskFreeSpace("/no/such/folder/here"), 0.0);
  EXPECT_EQ(getDiskFreeSpace(nullptr), 0.0);
}

// Both pairs are one second apart. 4 and 5 halve to the same step, 2, while 5 and 6 fall into
// steps 2 and 3.
TEST(PathHelpers, SameDosTimeIsTheSameTwoSecondStep) {
  EXPECT_TRUE(sameDosTime(CTime(4), CTime(5)));
  EXPECT_FALSE(sameDosTime(CTime(5), CTime(6)));
}

TEST_F(FileHelpers, ExistenceDeleteMoveAndFolders) {
  const std::string dir = home.file("d");
  EXPECT_FALSE(fileExists(""));
  EXPECT_TRUE(createDirectoryReport((dir + "/").c_str(), TRUE));
  EXPECT_TRUE(fileExists((dir + "/").c_str()));
  EXPECT_FALSE(createDirectoryReport(home.file("x/y/z").c_str(), TRUE)) << "only the last level is made";
  // Exactly one box: the folder that could be created was not reported.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Directory \"" + home.file("x/y/z") + "\" could not be created.");

  const std::string a = dir + "/a", b = dir + "/b";
  touch(a);
  touch(b);
  ASSERT_EQ(markFileReadOnly(b.c_str(), TRUE), 0);
  EXPECT_TRUE(moveFile(a.c_str(), b.c_str(), TRUE)) << "a read-only destination is cleared first";
  EXPECT_FALSE(fileExists(a.c_str()));
  EXPECT_TRUE(fileExists(b.c_str()));

  // From here on neither file exists, since a was moved onto b and b is now deleted. The calls
  // below rely on that to reach their error paths.
  EXPECT_EQ(deleteFileWithReport(b.c_str(), FALSE, FALSE), 0);
  EXPECT_EQ(deleteFileWithReport(b.c_str(), FALSE, TRUE), ENOENT);
  EXPECT_EQ(boxes.texts.back(), "File \"" + b + "\" could not be deleted");
  EXPECT_NE(deleteFileWithReport(b.c_str(), TRUE, FALSE), 0) << "a missing file cannot be made writable";
  EXPECT_FALSE(moveFile(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ(boxes.texts.back(), "File \"" + a + "\" could not be renamed.");
  EXPECT_EQ(markFileReadWrite(a.c_str(), TRUE), -1);
  EXPECT_EQ(boxes.texts.back(), "File \"" + a + "\" could not be marked read-write");
}

TEST_F(FileHelpers, TimesAndLength) {
  const std::string f = home.file("t");
  touch(f);
  setFileTimes(f.c_str(), CTime(0x30000000));
  CTime t;
  ASSERT_TRUE(getFileTime(f.c_str(), t, TRUE));
  EXPECT_EQ(t.GetTime(), 0x30000000);
  setFileTimes(home.file("missing").c_str(), CTime(1));  // ignored
  EXPECT_FALSE(getFileTime(home.file("missing").c_str(), t, TRUE));
  EXPECT_EQ(boxes.texts.back(), "File \"" + home.file("missing") + "\" could not be accessed.");

  CFile file(f.c_str(), CFile::modeReadWrite);
  // Moves off the start so that the position check below shows the helper going back to 0.
  file.Seek(1, CFile::begin);
  EXPECT_TRUE(setFileLengthSafe(&file, 10));
  EXPECT_EQ(file.GetLength(), 10u);
  EXPECT_EQ(file.GetPosition(), 0u);
  file.Close();
  // A closed file is refused with FALSE rather than an exception, and so is a null pointer.
  EXPECT_FALSE(setFileLengthSafe(&file, 1));
  EXPECT_FALSE(setFileLengthSafe(nullptr, 1));
}

// Most causes map straight to a message, but accessDenied also looks at the file: one marked
// read-only gets the read-only message, a writable one is reported as in use.
TEST_F(FileHelpers, ExceptionCausesChooseTheirMessage) {
  const std::string ro = home.file("ro"), rw = home.file("rw");
  touch(ro);
  touch(rw);
  markFileReadOnly(ro.c_str(), FALSE);
  struct {
    const char* file;
    int cause;
    UINT message;
  } cases[] = {
      {rw.c_str(), CFileException::fileNotFound, kFileMissingMsg},
      {rw.c_str(), CFileException::badPath, kBadPathMsg},
      {rw.c_str(), CFileException::tooManyOpenFiles, kTooManyFilesMsg},
      {ro.c_str(), CFileException::accessDenied, kFileReadOnlyMsg},
      {rw.c_str(), CFileException::accessDenied, kFileInUseMsg},
      {rw.c_str(), CFileException::sharingViolation, kFileSharingMsg},
      {rw.c_str(), CFileException::diskFull, kDiskFullMsg},
      {rw.c_str(), CFileException::hardIO, kFileOpenErrorMsg},
  };
  for (const auto& c : cases) EXPECT_EQ(fileExceptionMessage(c.file, c.cause), c.message) << c.cause;
  reportFileException("f.txt", CFileException::hardIO);
  EXPECT_EQ(boxes.texts.back(), "File \"f.txt\" could not be opened, error code = 10.");
  // The name is inserted as data and not interpreted as a format. Otherwise %s and %n would read
  // and write through arguments that were never passed.
  reportFileException("%s%n", CFileException::fileNotFound);
  EXPECT_EQ(boxes.texts.back(), "File \"%s%n\" does not exist.");
}

// A mapping is stored under the server and the item id, both in lower-case hex: 0xAB12 gives the
// section "svrab12" and 0x100 the key "100".
TEST_F(FileHelpers, LocalPathMappingsByServerAndUpTheFolders) {
  LoopServer server;
  auto* conn = new CClientConnection(server.session(), "server");
  conn->serverId = 0xAB12;
  auto* session = new CClientSession(conn, nullptr);
  server.connection = conn;

  CFolderItem outer, inner;
  CFileItem file;
  outer.setId(0x100);
  inner.setId(0x101);
  file.setId(0x102);
  inner.setParent(&outer);
  file.setParent(&inner);

  CString path;
  findLocalPathMapping(session, &inner, path);
  EXPECT_TRUE(path.IsEmpty());
  ASSERT_TRUE(writeLocalPathMapping(session, &outer, "/home/u/docs"));
  findLocalPathMapping(session, &inner, path);
  EXPECT_STREQ(path, "/home/u/docs") << "a folder takes its parent's folder";
  // path still holds the folder found just before, so this also shows that a lookup without a
  // result clears it.
  findLocalPathMapping(session, &file, path);
  EXPECT_TRUE(path.IsEmpty()) << "a file item does not look upward";
  EXPECT_STREQ(CIniFile().getString("svrab12", "100", ""), "/home/u/docs");
  // The items are local variables that point to one another, so the links are replaced by the code
  // for no parent before they go out of scope.
  inner.setParent(linkCode(kLinkNone));
  file.setParent(linkCode(kLinkNone));
  delete session;
}

}  // namespace
