// Read lists on disk: records by key, the order they are written in, files
// of another version, damaged files, and several writers at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "items/readlist.h"
#include "shell/messagebox.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

using tmtest::readFile;
using tmtest::writeFile;

using Bytes = std::vector<BYTE>;

// A flat in its file form.
Bytes flatBytes(const Bytes& body) {
  DWORD n = DWORD(body.size());
  Bytes out{'F', 'L', 'A', 'T', BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes header(DWORD key, DWORD version) {
  return flatBytes({BYTE(key), BYTE(key >> 8), BYTE(key >> 16), BYTE(key >> 24), BYTE(version), BYTE(version >> 8),
                    BYTE(version >> 16), BYTE(version >> 24)});
}

// Splits a file into the bodies of its flats; stops at anything else.
std::vector<Bytes> flatsOf(const Bytes& file) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (at + 8 <= file.size() && std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "FLAT")) {
    size_t n = size_t(file[at + 4]) | size_t(file[at + 5]) << 8 | size_t(file[at + 6]) << 16 |
               size_t(file[at + 7]) << 24;
    if (at + 8 + n > file.size()) break;
    out.emplace_back(file.begin() + long(at) + 8, file.begin() + long(at + 8 + n));
    at += 8 + n;
  }
  return out;
}

DWORD keyOf(const Bytes& headerBody) {
  return DWORD(headerBody[0]) | DWORD(headerBody[1]) << 8 | DWORD(headerBody[2]) << 16 | DWORD(headerBody[3]) << 24;
}

// Ids the tests mark: a few rows, read and unread cells mixed.
const DWORD kIds[] = {5, 6, 40, (1u << 19) | 3, (7u << 19) | 0x7FFFF};

void markPattern(CRecordRows& rows, int salt) {
  for (size_t i = 0; i < std::size(kIds); ++i)
    rows.setCell(CRecordRows::rowOf(kIds[i]), CRecordRows::bitOf(kIds[i]), int((i + size_t(salt)) & 1));
}

void expectPattern(const CRecordRows& rows, int salt) {
  for (size_t i = 0; i < std::size(kIds); ++i)
    EXPECT_EQ(rows.getCell(CRecordRows::rowOf(kIds[i]), CRecordRows::bitOf(kIds[i])), int((i + size_t(salt)) & 1))
        << "id " << kIds[i];
}

class ReadListTest : public ::testing::Test {
 protected:
  void SetUp() override { setMessageBoxHandler(&ReadListTest::answer, this); }
  void TearDown() override { setMessageBoxHandler(nullptr, nullptr); }
  static int answer(const MessageBoxRequest& request, void* self) {
    static_cast<ReadListTest*>(self)->boxes.push_back(request.text);
    return IDOK;
  }

  // A read list over the folder with file key 0x1A2B.
  void prepare(CReadList& list) {
    list.setDirectory(home.path().c_str());
    list.setFileKey(0x1A2B);
  }
  std::string path() const { return home.file("1a2b.zq"); }
  // Saves key with the pattern of salt under version.
  void saveRecord(DWORD key, int salt, DWORD version) {
    CReadList list;
    prepare(list);
    markPattern(list, salt);
    list.setVersion(version);
    ASSERT_TRUE(list.save(key));
  }

  tmtest::TempHome home;
  std::vector<std::string> boxes;
};

TEST_F(ReadListTest, FileNameIsTheKeyInLowerCaseHex) {
  CReadList list;
  EXPECT_EQ(list.fileKey(), CReadList::kNoKey);
  EXPECT_FALSE(list.isValid());
  list.setDirectory("/some/cache");
  list.setFileKey(0x1A2B);
  EXPECT_STREQ(list.fileName(), "1a2b.zq");
  EXPECT_STREQ(list.filePath(), "/some/cache/1a2b.zq");
  list.setVersion(9);
  list.setValid(TRUE);
  list.reset();
  EXPECT_EQ(list.fileKey(), CReadList::kNoKey);
  EXPECT_EQ(list.version(), 0u);
  EXPECT_FALSE(list.isValid());
}

TEST_F(ReadListTest, RecordsRoundTripAndTheLatestComesFirst) {
  saveRecord(0xA, 0, 7);
  saveRecord(0xB, 1, 3);
  const Bytes before = readFile(path());
  Bytes dataOfA = flatsOf(before)[4];  // version, B's header and data, A's header and data
  saveRecord(0xA, 1, 8);  // A again, with new state: first; B after it, byte for byte

  std::vector<Bytes> flats = flatsOf(readFile(path()));
  ASSERT_EQ(flats.size(), 5u);
  EXPECT_EQ(flats[0], Bytes{2});
  EXPECT_EQ(keyOf(flats[1]), 0xAu);
  EXPECT_NE(flats[2], dataOfA);
  EXPECT_EQ(keyOf(flats[3]), 0xBu);
  EXPECT_EQ(flats[4], flatsOf(before)[2]);

  CReadList list;
  prepare(list);
  EXPECT_TRUE(list.load(0xB));
  EXPECT_EQ(list.version(), 3u);
  expectPattern(list, 1);
  EXPECT_TRUE(list.load(0xA));
  EXPECT_EQ(list.version(), 8u);
  expectPattern(list, 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReadListTest, AMissingKeyLeavesNoOtherKeysSetBehind) {
  saveRecord(0xA, 0, 7);
  CReadList list;
  prepare(list);
  markPattern(list, 1);
  list.setVersion(42);
  EXPECT_FALSE(list.load(0xC));
  EXPECT_FALSE(list.isValid());
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.version(), 42u);  // not the version of A's record
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReadListTest, MissingAndEmptyFilesAreSilentAndSavingCreatesThem) {
  CReadList list;
  prepare(list);
  EXPECT_FALSE(list.load(0xA));
  writeFile(path(), {});
  EXPECT_FALSE(list.load(0xA));
  EXPECT_TRUE(boxes.empty());
  markPattern(list, 0);
  EXPECT_TRUE(list.save(0xA));
  std::remove(path().c_str());
  EXPECT_TRUE(list.save(0xA));
  EXPECT_TRUE(list.load(0xA));
  expectPattern(list, 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReadListTest, WithoutAFolderOrKeyNothingIsTouched) {
  CReadList list;
  markPattern(list, 0);
  EXPECT_FALSE(list.save(1));
  list.setFileKey(1);
  EXPECT_FALSE(list.save(1));  // no folder
  EXPECT_FALSE(list.load(1));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReadListTest, AMissingFolderIsReportedWithThePath) {
  CReadList list;
  list.setDirectory((home.path() + "/gone").c_str());
  list.setFileKey(0x1A2B);
  markPattern(list, 0);
  EXPECT_FALSE(list.load(0xA));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("gone/1a2b.zq"), std::string::npos) << boxes[0];
  EXPECT_FALSE(list.save(0xA));
  EXPECT_EQ(boxes.size(), 2u);
}

// Files a save must not rewrite: it cannot read them whole, so rewriting
// would lose the records it could not read.
TEST_F(ReadListTest, FilesItCannotReadWholeAreKeptAsTheyAre) {
  saveRecord(0xA, 0, 7);
  saveRecord(0xB, 1, 3);
  const Bytes good = readFile(path());
  const std::vector<Bytes> flats = flatsOf(good);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* name;
    Bytes file;
    bool bLoads;  // B's record lies before the damage
  };
  const Case cases[] = {
      {"another version", join({flatBytes({3}), flatBytes(flats[1]), flatBytes(flats[2])}), false},
      {"cut inside the last data flat", Bytes(good.begin(), good.end() - 3), true},
      {"cut inside a header", join({flatBytes(flats[0]), flatBytes(flats[1]), flatBytes(flats[2]), {'F', 'L', 'A'}}),
       true},
      {"a short header", join({flatBytes(flats[0]), flatBytes(flats[1]), flatBytes(flats[2]), flatBytes({1, 2, 3}),
                               flatBytes(flats[4])}),
       true},
      {"no flat at the start", join({Bytes{'X', 'X', 'X', 'X', 1, 0, 0, 0, 2}, Bytes(good.begin() + 9, good.end())}),
       false},
      {"a length past the end", join({flatBytes(flats[0]), Bytes{'F', 'L', 'A', 'T', 0xFF, 0xFF, 0, 0, 1}}), false},
      {"a header without its data", join({flatBytes(flats[0]), flatBytes(flats[1])}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path(), c.file);
    boxes.clear();
    CReadList list;
    prepare(list);
    markPattern(list, 0);
    EXPECT_EQ(list.load(0xB), c.bLoads ? TRUE : FALSE);
    EXPECT_EQ(list.rowCount() > 0, c.bLoads);
    EXPECT_FALSE(list.load(0xA));  // A lies behind the damage, or the version is not ours
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_TRUE(boxes.empty());  // loading is quiet

    markPattern(list, 1);
    EXPECT_FALSE(list.save(0xC));
    EXPECT_EQ(readFile(path()), c.file);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("1a2b.zq"), std::string::npos) << boxes[0];
    EXPECT_FALSE(std::ifstream(path() + ".new").good());
  }
}

TEST_F(ReadListTest, DuplicateKeysKeepTheFirstTheLatestSaved) {
  saveRecord(0xA, 0, 1);
  Bytes file = readFile(path());
  const std::vector<Bytes> flats = flatsOf(file);
  CRecordRows other;
  markPattern(other, 1);
  CFlat data;
  other.save(data);
  Bytes dup = header(0xA, 2);
  Bytes dupData = flatBytes(Bytes(data.getBuffer(), data.getBuffer() + data.getSize()));
  dup.insert(dup.end(), dupData.begin(), dupData.end());
  file.insert(file.end(), dup.begin(), dup.end());
  writeFile(path(), file);

  CReadList list;
  prepare(list);
  EXPECT_TRUE(list.load(0xA));
  EXPECT_EQ(list.version(), 1u);
  expectPattern(list, 0);
  saveRecord(0xB, 1, 5);
  std::vector<Bytes> after = flatsOf(readFile(path()));
  ASSERT_EQ(after.size(), 5u);  // the older copy of A is gone
  EXPECT_EQ(after[4], flats[2]);
}

TEST_F(ReadListTest, ASetTooLargeForOneRecordDropsItsOldRecordAndKeepsTheRest) {
  saveRecord(0xA, 0, 7);
  saveRecord(0xB, 0, 3);
  CReadList list;
  prepare(list);
  for (DWORD row = 0; row < 0x2000; ++row)
    for (DWORD bit = 0; bit < 96; bit += 5) list.setCell(row, bit, 0);
  CFlat probe;
  list.CRecordRows::save(probe);
  ASSERT_TRUE(probe.hasOverflowed());
  EXPECT_TRUE(list.save(0xA));
  EXPECT_FALSE(list.load(0xA));  // the server's list is fetched next time
  EXPECT_TRUE(list.load(0xB));
  expectPattern(list, 0);
}

// Copies of the program save their own users' records into one file at
// once while another reads: no record is lost and no read meets a half
// written file.
TEST_F(ReadListTest, TwoWritersAndAReaderAtOnce) {
  saveRecord(0xA, 0, 1);
  saveRecord(0xB, 1, 1);
  constexpr int kRounds = 40;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        CReadList list;
        prepare(list);
        markPattern(list, w);
        list.setVersion(DWORD(round + 2));
        if (!list.save(w == 0 ? 0xA : 0xB)) ++failures;
      }
      _exit(failures);
    }
  }
  int badReads = 0;
  for (int i = 0; i < 200; ++i) {
    CReadList list;
    prepare(list);
    if (!list.load(i & 1 ? 0xA : 0xB)) ++badReads;
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  EXPECT_EQ(badReads, 0);
  CReadList list;
  prepare(list);
  ASSERT_TRUE(list.load(0xA));
  EXPECT_EQ(list.version(), DWORD(kRounds + 1));
  expectPattern(list, 0);
  ASSERT_TRUE(list.load(0xB));
  EXPECT_EQ(list.version(), DWORD(kRounds + 1));
  expectPattern(list, 1);
  EXPECT_EQ(flatsOf(readFile(path())).size(), 5u);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
