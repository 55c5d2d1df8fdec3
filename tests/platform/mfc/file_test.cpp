/*
 * Checks the file class against real files in a temporary home: the causes reported for failed
 * opens, the mode of new files, reading and writing, and status changes. Open reports failure by
 * its result and fills in the exception object it is given, while the constructor that takes a
 * path throws. Files are closed by leaving a scope before they are looked at again.
 */
#include "platform/mfc/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_home.h"

namespace {

TEST(CFile, OpenFailuresCarryTheirCauses) {
  tmtest::TempHome home;
  CFile f;
  CFileException e;
  EXPECT_FALSE(f.Open(home.file("missing").c_str(), CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  // Even with modeCreate a missing folder is not made; the cause is a bad path, not a missing
  // file.
  EXPECT_FALSE(f.Open(home.file("no/such/dir/x").c_str(), CFile::modeCreate | CFile::modeWrite, &e));
  EXPECT_EQ(e.m_cause, CFileException::badPath);

  CFile a;
  ASSERT_TRUE(a.Open(home.file("x").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
  CFile b;
  // The first object still has the file open exclusively, so sharing is enforced even between two
  // objects of one process.
  EXPECT_FALSE(b.Open(home.file("x").c_str(), CFile::modeRead | CFile::shareDenyWrite, &e));
  EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
}

// A file made new gets what the user's mask leaves of read and write for
// all, as the user's other files do.
TEST(CFile, ANewFileTakesTheModeTheUsersMaskLeaves) {
  tmtest::TempHome home;
  for (mode_t mask : {022, 002, 077}) {
    SCOPED_TRACE(mask);
    // umask applies to the whole process and returns the old mask, which is put back before the
    // first assertion that could leave the test.
    const mode_t before = umask(mask);
    const std::string path = home.file("made" + std::to_string(mask));
    { CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite); }
    umask(before);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Mask 022 leaves 0644, 002 leaves 0664 and 077 leaves 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  }
}

TEST(CFile, ReadWriteSeekAndLength) {
  tmtest::TempHome home;
  std::string path = home.file("data");
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    f.Write("hello world", 11);
    // Cuts the eleven bytes written down to "hello".
    f.SetLength(5);
  }
  CFile f(path.c_str(), CFile::modeRead);
  EXPECT_EQ(f.GetLength(), 5u);
  char buf[16] = {0};
  // Asking for 16 bytes and getting 5 is the normal end of the file, not an error.
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "hello");
  f.Seek(1, CFile::begin);
  EXPECT_EQ(f.Read(buf, 2), 2u);
  // The length is needed because the buffer still holds the rest of the first read: it now reads
  // "elllo".
  EXPECT_EQ(std::string(buf, 2), "el");
  EXPECT_STREQ(f.GetFileName(), "data");
}

TEST(CFile, ErrorsAreThrownAsFileExceptions) {
  tmtest::TempHome home;
  int cause = -1;
  try {
    CFile f(home.file("missing").c_str(), CFile::modeRead);
  } catch (CFileException* e) {
    // The cause is copied out first, because the exception may not be used after Delete.
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::fileNotFound);
}

TEST(CFile, StatusSetsTimesAndTheReadOnlyAttribute) {
  tmtest::TempHome home;
  std::string path = home.file("s");
  { CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite); }
  CFileStatus st;
  ASSERT_TRUE(CFile::GetStatus(path.c_str(), st));
  st.m_mtime = CTime(1000000000);
  // Setting the one bit keeps the other attributes as GetStatus found them; clearing it below does
  // the same.
  st.m_attribute |= CFile::readOnly;
  CFile::SetStatus(path.c_str(), st);
  CFileStatus again;
  ASSERT_TRUE(CFile::GetStatus(path.c_str(), again));
  EXPECT_EQ(again.m_mtime.GetTime(), 1000000000);
  EXPECT_TRUE(again.m_attribute & CFile::readOnly);
  again.m_attribute &= ~CFile::readOnly;
  CFile::SetStatus(path.c_str(), again);
  CFile::Remove(path.c_str());
  EXPECT_FALSE(CFile::GetStatus(path.c_str(), again));
}

}  // namespace
