/*
 * Exercises the map, list and array classes where callers most easily go wrong: removing during a
 * walk, inserting at or beyond the ends, and passing in a reference to an element the container
 * itself holds. Each test builds its container, changes it and checks both contents and count.
 */
#include "platform/mfc/collections.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Collections, MapWalkSurvivesRemovingTheEntryJustReturned) {
  CMapPtrToPtr map;
  map.InitHashTable(7);
  // A hundred entries in seven buckets force long chains, so the removals below happen inside
  // chains. Key 16 holds 1, key 32 holds 2, and so on.
  for (uintptr_t i = 1; i <= 100; ++i) map.SetAt(reinterpret_cast<void*>(i * 16), reinterpret_cast<void*>(i));
  EXPECT_EQ(map.GetCount(), 100);
  std::set<uintptr_t> seen;
  POSITION pos = map.GetStartPosition();
  while (pos) {
    void* key;
    void* value;
    // The position has already moved on when this returns, which is why the returned key may be
    // removed.
    map.GetNextAssoc(pos, key, value);
    seen.insert(uintptr_t(value));
    if (uintptr_t(value) % 2) map.RemoveKey(key);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(map.GetCount(), 50);
  void* v = nullptr;
  EXPECT_TRUE(map.Lookup(reinterpret_cast<void*>(2 * 16), v));
  EXPECT_FALSE(map.Lookup(reinterpret_cast<void*>(1 * 16), v));
}

TEST(Collections, StringMapsCompareByValue) {
  CMapStringToPtr map;
  char key[] = "text/html";
  map[key] = reinterpret_cast<void*>(1);
  key[0] = 'X';  // the map keeps its own copy of the key
  void* v = nullptr;
  EXPECT_TRUE(map.Lookup("text/html", v));
  EXPECT_FALSE(map.Lookup(key, v));
}

TEST(Collections, ListsInsertAndRemoveAnywhere) {
  CStringList list;
  POSITION b = list.AddTail("b");
  list.AddHead("a");
  list.InsertAfter(b, "c");
  list.InsertBefore(b, "ab");
  CString joined;
  // The order is a, ab, b, c, which joins to "aabbc".
  for (POSITION p = list.GetHeadPosition(); p;) joined += list.GetNext(p);
  EXPECT_STREQ(joined, "aabbc");
  list.RemoveAt(list.Find("ab"));
  EXPECT_STREQ(list.RemoveHead(), "a");
  EXPECT_STREQ(list.RemoveTail(), "c");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.FindIndex(0), list.GetHeadPosition());
}

TEST(Collections, ArraysGrowAndShift) {
  CDWordArray a;
  a.SetSize(0, 10);
  for (DWORD i = 0; i < 5; ++i) a.Add(i);
  a.InsertAt(0, 99);
  // The array has six elements here, so inserting at index 10 makes eleven.
  a.InsertAt(10, 7);  // past the end grows the array
  EXPECT_EQ(a.GetSize(), 11);
  EXPECT_EQ(a[0], 99u);
  EXPECT_EQ(a[10], 7u);
  // The count is cut to what is there: ten elements follow index 0, and only the 99 remains.
  a.RemoveAt(1, 100);
  EXPECT_EQ(a.GetSize(), 1);
  CStringArray s;
  s.Add("x");
  // The argument refers into the array's own storage, which shifting or growing may overwrite or
  // move, so the value must be secured first.
  s.InsertAt(0, s[0]);  // an element of the array itself
  EXPECT_STREQ(s[1], "x");
  EXPECT_STREQ(s[0], "x");
}

}  // namespace
