/*
 * Maps names to codes through a hash table with chained buckets. The table is built from the
 * constant entries on the first call of table(), and lookups after that only read it. Buckets and
 * chains hold pointers into entries, and an entry's position there also indexes the side arrays of
 * chain links and name lengths.
 */
#include "webdoc/tagtable.h"

#include <cstring>

namespace {

struct Entry {
  const char* name;
  int code;
};

const Entry entries[] = {
    {"h1", tagH1}, {"h2", tagH2}, {"h3", tagH3}, {"h4", tagH4}, {"h5", tagH5}, {"h6", tagH6},
    {"title", tagTitle}, {"img", tagImg}, {"hr", tagHr}, {"a", tagA}, {"blockquote", tagBlockquote},
    {"html", tagHtml}, {"br", tagBr}, {"pre", tagPre}, {"xmp", tagPre}, {"dl", tagDl}, {"dir", tagDir},
    {"menu", tagMenu}, {"ol", tagOl}, {"ul", tagUl}, {"b", tagB}, {"cite", tagCite}, {"code", tagCode},
    {"em", tagEm}, {"i", tagI}, {"kbd", tagKbd}, {"strong", tagStrong}, {"tt", tagTt}, {"u", tagU},
    {"var", tagVar}, {"p", tagP}, {"li", tagLi}, {"dt", tagDt}, {"dd", tagDd}, {"tab", tagTab},
    {"address", tagAddress}, {"isindex", tagIsindex}, {"form", tagForm}, {"input", tagInput},
    {"select", tagSelect}, {"option", tagOption}, {"textarea", tagTextarea},
    {"href", attrHref}, {"alt", attrAlt}, {"src", attrSrc}, {"ismap", attrIsmap}, {"align", attrAlign},
    {"action", attrAction}, {"method", attrMethod}, {"enctype", attrEnctype}, {"name", attrName},
    {"value", attrValue}, {"size", attrSize}, {"type", attrType}, {"checked", attrChecked},
    {"maxlength", attrMaxlength}, {"multiple", attrMultiple}, {"selected", attrSelected}, {"rows", attrRows},
    {"cols", attrCols}, {"x", attrX},
};

// The length of blockquote. A longer name in entries needs a larger value here, or hashName would
// run into another letter's buckets.
const size_t longestName = 10;
// A bucket for each first letter's low five bits and each length: no known
// names share one but h1 to h6 and hr.
const unsigned bucketCount = 32 * (longestName + 1);

// For dl this gives 4 * 11 + 2 = 46, which dt and dd share; the largest result, 31 * 11 + 10 =
// 351, is the last bucket.
unsigned hashName(const char* name, size_t length) {
  return ((unsigned char)name[0] & 31u) * (unsigned)(longestName + 1) + (unsigned)length;
}

// Chained buckets over the fixed entries, built once for the process.
struct Table {
  const Entry* first[bucketCount] = {};
  const Entry* next[sizeof(entries) / sizeof(entries[0])] = {};
  size_t length[sizeof(entries) / sizeof(entries[0])] = {};

  Table() {
    for (const Entry& e : entries) {
      length[&e - entries] = strlen(e.name);
      unsigned b = hashName(e.name, length[&e - entries]);
      next[&e - entries] = first[b];
      first[b] = &e;
    }
  }
};

const Table& table() {
  static const Table instance;
  return instance;
}

}  // namespace

void buildTagTable() { table(); }

int lookupTagCode(const char* name, size_t length) {
  // Keeps the bucket index in range and spares hashName an empty name, which has no first letter.
  if (length == 0 || length > longestName) return 0;
  const Table& t = table();
  for (const Entry* e = t.first[hashName(name, length)]; e; e = t.next[e - entries]) {
    if (t.length[e - entries] != length) continue;
    // Names are short: a plain loop beats a call to memcmp.
    size_t i = 1;
    while (i < length && e->name[i] == name[i]) ++i;
    // The first letter still needs comparing, since the bucket fixes only its low five bits: H1
    // lands in bucket 90 beside h1 and is turned down here.
    if (i == length && e->name[0] == name[0]) return e->code;
  }
  return 0;
}
