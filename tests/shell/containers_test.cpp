/*
 * Checks a sorted pointer array, a bit vector, a bit set that keeps uniform words apart from mixed
 * ones, and rows of cells, mostly against answers worked out by plain arithmetic. The array's
 * elements are integers cast to pointers, so nothing is allocated for them. Stream tests write
 * into a CFlat, finish or rewind it, then read it into a second object and compare the two bit by
 * bit or cell by cell.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shell/flat.h"
#include "shell/bitvector.h"
#include "shell/sortedptrarray.h"

namespace {

// The pointers are the numbers themselves and are not dereferenced. The result is negative when
// the element sorts before the key; the small values used here keep the subtraction from
// overflowing.
int compareInts(const void* element, const void* key) {
  return int(intptr_t(element)) - int(intptr_t(key));
}
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(SortedPtrArray, FindIsRightForEveryStartHint) {
  // arrays of 0..12 even numbers, keys between and on them, every hint
  for (int n = 0; n <= 12; ++n) {
    CSortedPtrArray a(FALSE, compareInts);
    for (int i = 0; i < n; ++i) a.add(P(2 * i));
    for (int key = -1; key <= 2 * n; ++key) {
      // Counts the elements below the key, which is also the place where the key would be
      // inserted. For 0, 2, 4 and key 3 it is 2, so a missing key gives -1 from the plain search,
      // 2 with the first flag set and 1 with the second.
      int lower = 0;
      while (lower < n && 2 * lower < key) ++lower;
      bool present = key >= 0 && key % 2 == 0 && key / 2 < n;
      // The hint may be -1 or any valid index, and it must not change the answer, only where the
      // search begins.
      for (int start = -1; start < n; ++start) {
        int found = a.find(P(key), start, FALSE, FALSE);
        EXPECT_EQ(found, present ? key / 2 : -1) << n << " " << key << " " << start;
        EXPECT_EQ(a.find(P(key), start, TRUE, FALSE), present ? key / 2 : lower);
        EXPECT_EQ(a.find(P(key), start, FALSE, TRUE), present ? key / 2 : lower - 1);
      }
    }
  }
}

TEST(SortedPtrArray, InsertsInOrderAndGrowsByEight) {
  CSortedPtrArray a(FALSE, compareInts);
  for (intptr_t v : {5, 1, 9, 3, 7, 3}) a.insert(P(v));
  std::vector<intptr_t> got;
  for (int i = 0; i < a.getCount(); ++i) got.push_back(intptr_t(a[i]));
  EXPECT_EQ(got, (std::vector<intptr_t>{1, 3, 3, 5, 7, 9}));
  // 5 is already there, so the call answers 0 and the count stays 6; 4 is new and becomes the
  // seventh element.
  EXPECT_EQ(a.insertUnique(P(5)), 0);
  EXPECT_EQ(a.getCount(), 6);
  EXPECT_EQ(a.insertUnique(P(4)), 1);
  // 100 is the eighth element and just fills the capacity of 8, so 101, the ninth, makes it 16 and
  // lands at index 8. Both are larger than everything before them, so appending keeps the order.
  a.add(P(100));
  EXPECT_EQ(a.getCapacity(), 8);
  a.add(P(101));
  EXPECT_EQ(a.getCapacity(), 16);
  EXPECT_EQ(a.indexOf(P(101)), 8);
  a.removeAt(0);
  EXPECT_EQ(intptr_t(a[0]), 3);
}

TEST(BitVector, DefaultsBeyondTheLength) {
  CBitVector ones(0, 0, CBitVector::kDefaultOnes, 2);
  EXPECT_EQ(ones.test(12345), 1);
  // Writing bit 100 of an empty vector makes the length 101. The skipped bits 0 to 99 must take
  // the default 1, which is why 100 ones are counted.
  ASSERT_TRUE(ones.set(100, 0));
  for (DWORD i = 0; i < 100; ++i) ASSERT_EQ(ones.test(i), 1) << i;
  EXPECT_EQ(ones.test(100), 0);
  EXPECT_EQ(ones.getLength(), 101u);
  EXPECT_EQ(ones.countBits(1), 100u);

  CBitVector zeros(0, 0, 1, 2);
  zeros.set(40, 1);
  EXPECT_EQ(zeros.countBits(1), 1u);
  EXPECT_EQ(zeros.test(39), 0);
  EXPECT_EQ(zeros.test(5000), 0);
}

TEST(BitVector, StreamFormsRoundTrip) {
  CBitVector v(0, 0, 1, 3);
  // Bit 39 makes the length 40, which needs two 32-bit words, and bits 31 and 32 lie on either
  // side of the word border.
  for (DWORD i : {0u, 5u, 31u, 32u, 39u}) v.set(i, 1);
  CFlat two;
  v.write(two, 2);
  EXPECT_EQ(two.getSize(), 12u);  // u32 length and two words
  for (int format = 0; format <= 3; ++format) {
    CFlat f;
    ASSERT_EQ(v.write(f, format), 1);
    f.finish();
    CBitVector back(0, 0, 0, 2);
    ASSERT_EQ(back.read(f, format, 2, 1), 1) << format;
    EXPECT_EQ(f.bytesLeft(), 0u) << format;
    EXPECT_EQ(back.getLength(), 40u);
    for (DWORD i = 0; i < 40; ++i) EXPECT_EQ(back.test(i), v.test(i)) << format << " " << i;
  }
  CFlat f;
  EXPECT_EQ(v.write(f, 4), 0);
}

TEST(BitVector, DamagedStreamsAreRefusedAndLeaveTheVector) {
  CBitVector v(0, 0, 1, 2);
  v.set(3, 1);
  std::vector<std::vector<BYTE>> streams = {
      {},                                   // nothing
      {40, 0, 0, 0, 1, 2},                  // length 40 but half a word
      {0xFF, 0xFF, 0xFF, 0x7F},             // length past any vector
      {2, 1, 2, 64, 0, 0, 0, 0, 0, 0},      // format 0: capacity 1 for 64 bits
  };
  for (size_t i = 0; i < streams.size(); ++i) {
    CFlat f(DWORD(streams[i].size()), streams[i].data());
    // Only the last stream is read as format 0, the others as format 2. The vector keeps its
    // length of 4 and its bit 3 after each refusal, so one object serves all the cases.
    EXPECT_EQ(v.read(f, i == 3 ? 0 : 2, 2, 0), 0) << i;
    EXPECT_EQ(v.getLength(), 4u);
    EXPECT_EQ(v.test(3), 1);
  }
}

TEST(CompressedBitSet, WordsCollapseOnlyWhenCompletedToTheTopBit) {
  CCompressedBitSet s(0, 0, 1, 2);
  // Going upwards, bit 31 is the last to be set and completes the word, which then leaves the
  // mixed words and is marked in the index of ones.
  for (DWORD i = 0; i < 32; ++i) s.set(i, 1);
  EXPECT_EQ(s.mixedWords().wordsInUse(), 0);
  EXPECT_EQ(s.onesIndex().test(0), 1);
  s.set(5, 0);  // back as a mixed word with bit 5 clear
  EXPECT_EQ(s.mixedWords().wordsInUse(), 1);
  EXPECT_EQ(s.mixedWords().word(0), ~(1u << 5));
  for (DWORD i = 0; i < 32; ++i) EXPECT_EQ(s.get(i), i == 5 ? 0 : 1);

  CCompressedBitSet down(0, 0, 1, 2);
  // Bit 31 is set while the word is still incomplete, and filling it up later with bit 0 does not
  // collapse it. The reads are the same, only the storage differs.
  for (int i = 31; i >= 0; --i) down.set(DWORD(i), 1);  // highest first: stays mixed
  EXPECT_EQ(down.mixedWords().wordsInUse(), 1);
  EXPECT_EQ(down.mixedWords().word(0), 0xFFFFFFFFu);

  CCompressedBitSet ones(0, 0, CBitVector::kDefaultOnes, 2);
  ones.set(31, 1);  // bits 0..30 take the default 1: collapses at once
  EXPECT_EQ(ones.mixedWords().wordsInUse(), 0);
  EXPECT_EQ(ones.get(7), 1);
  EXPECT_EQ(ones.get(100000), 1);
}

TEST(CompressedBitSet, ReadsBackWhatItWroteAndRefusesBadMarks) {
  CCompressedBitSet s(0, 0, CBitVector::kDefaultOnes, 2);
  for (DWORD i = 0; i < 200; i += 3) s.set(i, 0);
  // Bits 64 to 95 are exactly word 2, filled upwards so that it ends on its top bit, while the
  // words around it stay mixed.
  for (DWORD i = 64; i < 96; ++i) s.set(i, 1);
  for (int format : {0, 1, 2, 3}) {
    CFlat f;
    s.write(f, format);
    f.finish();
    CCompressedBitSet back(f, format, 2, 2);
    EXPECT_EQ(back.getLength(), s.getLength());
    // The last bit set is 198, so reading on to 299 also compares the default beyond the length.
    for (DWORD i = 0; i < 300; ++i) ASSERT_EQ(back.get(i), s.get(i)) << format << " " << i;
  }
  BYTE bad[] = {0x44, 2, 0, 0, 0, 0};
  CFlat f(sizeof bad, bad);
  CCompressedBitSet target;
  EXPECT_EQ(target.read(f, 2, 2, 2), 0);
}

TEST(RecordRows, CellsDefaultsAndWholeSaves) {
  CRecordRows rows;
  EXPECT_EQ(rows.getCell(5, 77), 1);  // never written: read, for the read-bit set
  DWORD ids[] = {0x00000010u, 0x00080001u, 0x7FFFFFFFu};
  for (DWORD id : ids) rows.setCell(CRecordRows::rowOf(id), CRecordRows::bitOf(id), 0);
  for (DWORD id : ids) EXPECT_EQ(rows.getCell(CRecordRows::rowOf(id), CRecordRows::bitOf(id)), 0);
  EXPECT_EQ(rows.getCell(0, 0x11), 1);
  CFlat f(1024, 1024);
  rows.save(f);
  f.finish();
  CRecordRows back;
  ASSERT_EQ(back.loadAll(f), 1);
  for (DWORD id : ids) EXPECT_EQ(back.getCell(CRecordRows::rowOf(id), CRecordRows::bitOf(id)), 0);
  EXPECT_EQ(back.getCell(1, 0), 1);
  EXPECT_EQ(back.rowCount(), rows.rowCount());
}

TEST(RecordRows, PiecewiseSaveAndLoadAcrossFlats) {
  CRecordRows rows;
  for (DWORD row : {0u, 2u, 3u, 7u}) rows.setCell(row, row * 100, 0);
  std::vector<CFlat*> flats;
  // The position carries the progress from one call to the next, so it is set to 0 once before
  // saving and once before loading, not for each flat.
  int position = 0;
  BOOL done = FALSE;
  while (!done) {
    auto* f = new CFlat(1024, 1024);
    done = rows.saveSome(*f, position, 1);  // a limit below any row: one row a flat
    flats.push_back(f);
    // Stops the loop if the save never reports that it is done.
    ASSERT_LT(flats.size(), 20u);
  }
  EXPECT_EQ(flats.size(), 4u);  // the presence vector rides with the first row
  CRecordRows back;
  position = 0;
  BOOL loaded = FALSE;
  for (size_t i = 0; i < flats.size(); ++i) {
    flats[i]->rewind();
    loaded = back.loadSome(*flats[i], position);
    // The flats are loaded in the order they were saved, and only the last one may report
    // completion.
    EXPECT_EQ(loaded, i + 1 == flats.size()) << i;
  }
  EXPECT_TRUE(loaded);
  for (DWORD row : {0u, 2u, 3u, 7u}) EXPECT_EQ(back.getCell(row, row * 100), 0);
  EXPECT_EQ(back.getCell(1, 0), 1);
  for (CFlat* f : flats) delete f;
}

}  // namespace
