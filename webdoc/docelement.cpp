/*
 * Stores the elements of a page's lines as compact records. A record is either a marked pointer to
 * an element held elsewhere or a text in place, with its characters, tab column, anchor and name
 * packed behind it. Text::build writes a text into an arena, a LineBuffer or the heap; a DocLine
 * then takes over a buffer's records by copying their bytes. Walking a line relies on each record
 * giving its own size. Names set later live in one table shared under a lock.
 */
#include "webdoc/docelement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "webdoc/elementarena.h"

namespace {

// The low three bits of a code give the first field and the next three the second, so code 29
// becomes 5 and 3.
struct StyleTable {
  TextStyle styles[64];
  StyleTable() {
    for (int code = 0; code < 64; ++code) styles[code] = TextStyle{code & 7, code >> 3};
  }
};

const StyleTable& styleTable() {
  static const StyleTable table;
  return table;
}

}  // namespace

// The code is used as an index without a check, so it must stay below 64. Equal codes share one
// TextStyle.
const TextStyle& PackedStyle::get() const { return styleTable().styles[code_]; }

namespace {

// Names of elements, by the element's address. One table for every page,
// so it is guarded; never destroyed, so that pages deleted late at exit
// still find it.
struct NameTable {
  std::mutex lock;
  std::unordered_map<const DocElement*, std::string> names;
};

NameTable& nameTable() {
  static NameTable* table = new NameTable;
  return *table;
}

// Rounds up to a multiple: 13 to a multiple of 8 gives 16, and 16 stays 16.
size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

DocElement::~DocElement() {
  // The bit spares elements without a table entry the lock. The entry has to go with its element,
  // because a later element may get the same address.
  if (bits_ & namedInTable) {
    NameTable& table = nameTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.names.erase(this);
  }
}

// The table is asked first, so a name set later hides the one built behind a text. The view points
// at the stored characters and outlasts the lock; it holds until this element is renamed or
// deleted.
std::string_view DocElement::name() const {
  if (bits_ & namedInTable) {
    NameTable& table = nameTable();
    std::lock_guard<std::mutex> hold(table.lock);
    return table.names.at(this);
  }
  if (bits_ & namedBehind) return static_cast<const Text*>(this)->nameBehind();
  return {};
}

// The bit is set exactly while the table has an entry; name() depends on that, since at() throws
// for a missing key.
void DocElement::setName(std::string_view text) {
  NameTable& table = nameTable();
  std::lock_guard<std::mutex> hold(table.lock);
  // A name kept behind a text cannot go, so an empty one in the table
  // stands in front of it.
  if (text.empty() && !(bits_ & namedBehind)) {
    if (bits_ & namedInTable) table.names.erase(this);
    bits_ &= (uint8_t)~namedInTable;
  } else {
    table.names[this].assign(text);
    bits_ |= namedInTable;
  }
}

const TextStyle* DocElement::getStyle() const {
  static const TextStyle defaultStyle;
  return &defaultStyle;
}

void DocElement::operator delete(DocElement* element, std::destroying_delete_t) {
  // The flag must be read before the destructor ends the element. Elements placed in an arena or a
  // LineBuffer carry it, and their memory is left to its owner.
  bool inArena = (element->bits_ & DocElement::inArena) != 0;
  element->~DocElement();
  if (!inArena) ::operator delete(element);
}

bool DocLine::elementHeld(const char* record) {
  uintptr_t word;
  memcpy(&word, record, sizeof word);
  return (word & referenceMark) != 0;
}

// A marked word yields the pointer without its mark; otherwise the record's own address is the
// element.
DocElement* DocLine::elementAt(const char* record) {
  uintptr_t word;
  memcpy(&word, record, sizeof word);
  if (word & referenceMark) return reinterpret_cast<DocElement*>(word & ~referenceMark);
  return reinterpret_cast<DocElement*>(const_cast<char*>(record));
}

// The result must match the space LineBuffer reserved, or the walk lands inside a record. At an
// alignment of 8, a text of 21 bytes takes 24.
size_t DocLine::recordSize(const char* record) {
  uintptr_t word;
  memcpy(&word, record, sizeof word);
  if (word & referenceMark) return sizeof word;
  const DocElement* element = elementAt(record);
  if (element->bits_ & DocElement::isText)
    return roundUp(static_cast<const Text*>(element)->placedSize(), ElementArena::alignment);
  return fixedRecord;
}

// Ends the elements but does not free the record bytes. Elements held by pointer belong to the
// line and are deleted here.
void DocLine::destroy(const char* records, uint32_t count) {
  for (; count > 0; --count) {
    // The size is read while the element is still there.
    size_t size = recordSize(records);
    DocElement* element = elementAt(records);
    // An element in place has nothing to undo but a name in the table.
    if (elementHeld(records) || (element->bits_ & DocElement::namedInTable)) delete element;
    records += size;
  }
}

DocElement* DocLine::Elements::iterator::operator*() const { return elementAt(at_); }

DocLine::Elements::iterator& DocLine::Elements::iterator::operator++() {
  at_ += recordSize(at_);
  --left_;
  return *this;
}

// The line takes ownership of the elements and later deletes them. If the constructor throws, they
// still belong to the caller.
DocLine::DocLine(int indent, std::span<DocElement* const> elements, ElementArena* arena)
    : count_(0), heapRecords_(arena == nullptr), continues_(0), indent(indent) {
  if (elements.size() >= (size_t(1) << 30)) throw std::bad_alloc();
  if (!elements.empty()) {
    size_t bytes = elements.size() * sizeof(uintptr_t);
    records_ = static_cast<char*>(arena ? arena->allocate(bytes) : ::operator new(bytes));
    for (size_t i = 0; i < elements.size(); ++i) {
      uintptr_t word = reinterpret_cast<uintptr_t>(elements[i]) | referenceMark;
      memcpy(records_ + i * sizeof word, &word, sizeof word);
    }
  }
  count_ = (uint32_t)elements.size();
}

DocLine::DocLine(int indent, LineBuffer& buffer, ElementArena* arena)
    : count_(0), heapRecords_(arena == nullptr), continues_(0), indent(indent) {
  if (buffer.count_ >= (1u << 30)) throw std::bad_alloc();
  if (buffer.count_ > 0) {
    records_ = static_cast<char*>(arena ? arena->allocate(buffer.used_) : ::operator new(buffer.used_));
    // The byte copy moves the elements, so the buffer must afterwards forget them through release;
    // clear would destroy what the line now owns. Since release comes last, a failed allocation
    // leaves the buffer intact.
    memcpy(records_, buffer.bytes_.get(), buffer.used_);
  }
  count_ = buffer.count_;
  buffer.release();
}

DocLine::~DocLine() {
  // The records are read here, so this comes before their memory is freed. It is needed for arena
  // lines too, whose elements may have table names or be held by pointer.
  destroy(records_, count_);
  if (heapRecords_) ::operator delete(records_);
}

// Ownership passes to the buffer. The count rises only after the word is written, so a failed
// allocation adds no record.
void LineBuffer::hold(DocElement* element) {
  uintptr_t word = reinterpret_cast<uintptr_t>(element) | DocLine::referenceMark;
  memcpy(allocate(sizeof word), &word, sizeof word);
  ++count_;
}

// Growing moves the buffer, so element pointers obtained earlier become invalid. With 480 of 512
// bytes used, a request for 40 raises the capacity to 1024. The caller counts the record itself.
void* LineBuffer::allocate(size_t size) {
  size = roundUp(std::max<size_t>(size, 1), ElementArena::alignment);
  if (capacity_ - used_ < size) {
    size_t capacity = std::max({capacity_ * 2, used_ + size, (size_t)512});
    // The elements move with their bytes: each keeps what it holds behind
    // itself, never its own address.
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (used_) memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  latest_ = used_;
  used_ += size;
  return bytes_.get() + latest_;
}

void LineBuffer::shrinkLast(void* memory, size_t size) {
  // Only the latest piece can shrink, as nothing lies behind it. A 64-byte piece at offset 128
  // that needs 41 bytes ends at 176 instead of 192, given an alignment of 8.
  if (memory != bytes_.get() + latest_) return;
  size_t end = latest_ + roundUp(std::max<size_t>(size, 1), ElementArena::alignment);
  if (end < used_) used_ = end;
}

void LineBuffer::clear() {
  DocLine::destroy(bytes_.get(), count_);
  release();
}

// The one-byte length serves short texts. The value longMark means that the real length stands in
// eight bytes before the characters.
size_t InlineText::length() const {
  if (shortLength() != longMark) return shortLength();
  uint64_t length;
  memcpy(&length, this + 1, sizeof length);
  return (size_t)length;
}

const char* InlineText::c_str() const {
  const char* bytes = reinterpret_cast<const char*>(this + 1);
  return shortLength() == longMark ? bytes + sizeof(uint64_t) : bytes;
}

void InlineText::store(const char* text, size_t length) {
  char* bytes = reinterpret_cast<char*>(this + 1);
  size_t mark = length;
  // A length equal to longMark must take the wide form too, because that value is reserved as the
  // mark.
  if (length >= longMark) {
    mark = longMark;
    uint64_t wide = length;
    memcpy(bytes, &wide, sizeof wide);
    bytes += sizeof wide;
  }
  length_ = (uint8_t)mark;
  if (length) memcpy(bytes, text, length);
  bytes[length] = '\0';
}

// A text's characters start right behind its fixed part, inside the
// element's sixteen bytes.
static_assert(sizeof(Text) == 16 && sizeof(DocLine) == 16);
// An element's first word, the address of its virtual table, is even, so a
// line tells an element in place from the address of one held elsewhere.
static_assert(alignof(DocElement) >= 2 && ElementArena::alignment >= alignof(DocElement));

const Anchor** Text::anchorSlot() const {
  const char* end = tabSlot() + (bits_ & tabbed ? sizeof(int32_t) : 0);
  // The address itself is rounded up: 0x1015 becomes 0x1018 for 8-byte pointers. A text copied as
  // bytes must therefore land on a pointer boundary just as before, or its anchor would be sought
  // at another offset.
  uintptr_t at = ((uintptr_t)end + alignof(Anchor*) - 1) & ~(uintptr_t)(alignof(Anchor*) - 1);
  return reinterpret_cast<const Anchor**>(at);
}

const Anchor* Text::anchor() const { return bits_ & anchored ? *anchorSlot() : nullptr; }

int Text::tabColumn() const {
  if (!(bits_ & tabbed)) return -1;
  int32_t column;
  // The column follows the characters without padding and may be unaligned, hence the copy.
  memcpy(&column, tabSlot(), sizeof column);
  return column;
}

// Without a name this is simply the end of the text's other data, which is how placedSize uses it.
const char* Text::nameSlot() const {
  if (bits_ & anchored) return reinterpret_cast<const char*>(anchorSlot() + 1);
  return tabSlot() + (bits_ & tabbed ? sizeof(int32_t) : 0);
}

std::string_view Text::nameBehind() const {
  const char* slot = nameSlot();
  uint32_t length;
  memcpy(&length, slot, sizeof length);
  return {slot + sizeof length, length};
}

size_t Text::placedSize() const {
  const char* end = nameSlot();
  // A name "top" adds 8 bytes: four for the length, three characters and the NUL.
  if (bits_ & namedBehind) end += sizeof(uint32_t) + nameBehind().size() + 1;
  return (size_t)(end - reinterpret_cast<const char*>(this));
}

// Each slot's place is worked out from the bits already set, so the order is fixed: characters,
// tab column, anchor, name. Without a store the text goes on the heap.
template <typename Store>
Text* Text::build(Store* store, const char* chars, size_t length, const TextStyle& style, const Anchor* anchor,
                  int tabColumn, std::string_view name) {
  if (name.size() >= UINT32_MAX) throw std::bad_alloc();
  // The characters start right behind the text field, which is the last
  // one, so the object's size plus their room always holds them; the tab
  // column follows them, the anchor at the next pointer boundary, and the
  // name its length, its characters and a NUL. The store takes back what is
  // left over.
  size_t size = sizeof(Text) + InlineText::room(length) + sizeof(int32_t) +
                (anchor ? sizeof(Anchor*) + alignof(Anchor*) - 1 : 0) +
                (name.empty() ? 0 : sizeof(uint32_t) + name.size() + 1);
  void* memory = store ? store->allocate(size) : ::operator new(size);
  Text* element = new (memory) Text(style);
  element->bits_ |= isText;
  if (store) element->bits_ |= inArena;
  element->text.store(chars, length);
  if (tabColumn != -1) {
    int32_t column = tabColumn;
    memcpy(const_cast<char*>(element->tabSlot()), &column, sizeof column);
    element->bits_ |= tabbed;
  }
  if (anchor) {
    // This bit must be set before nameSlot is called, or the name would overwrite the anchor.
    element->bits_ |= anchored;
    *element->anchorSlot() = anchor;
  }
  if (!name.empty()) {
    char* slot = const_cast<char*>(element->nameSlot());
    uint32_t nameLength = (uint32_t)name.size();
    memcpy(slot, &nameLength, sizeof nameLength);
    memcpy(slot + sizeof nameLength, name.data(), name.size());
    slot[sizeof nameLength + name.size()] = '\0';
    element->bits_ |= namedBehind;
  }
  // placedSize reads the finished bits and lengths, so the surplus can be returned only now.
  if (store) store->shrinkLast(memory, element->placedSize());
  return element;
}

Text* Text::create(ElementArena* arena, const char* chars, size_t length, const TextStyle& style,
                   const Anchor* anchor, int tabColumn, std::string_view name) {
  return build(arena, chars, length, style, anchor, tabColumn, name);
}

Text* Text::create(LineBuffer& line, const char* chars, size_t length, const TextStyle& style, const Anchor* anchor,
                   int tabColumn, std::string_view name) {
  Text* element = build(&line, chars, length, style, anchor, tabColumn, name);
  // The record is counted once it is complete. The returned pointer holds only until the buffer
  // grows or gives up its bytes.
  line.added();
  return element;
}

const Anchor* Anchor::create(ElementArena& arena, const Link& link) {
  const std::string& text = link.text.str();
  const std::string& fragment = link.second.str();
  if (text.size() > UINT32_MAX || fragment.size() > UINT32_MAX) throw std::bad_alloc();
  // One block holds the fixed part and both strings without NULs, so the stored lengths alone
  // separate them: 10 and 3 characters add 13 bytes.
  void* memory = arena.allocate(sizeof(Anchor) + text.size() + fragment.size());
  auto* anchor = new (memory) Anchor;
  anchor->port_ = link.number;
  anchor->textLength_ = (uint32_t)text.size();
  anchor->fragmentLength_ = (uint32_t)fragment.size();
  char* chars = reinterpret_cast<char*>(anchor + 1);
  if (!text.empty()) memcpy(chars, text.data(), text.size());
  if (!fragment.empty()) memcpy(chars + text.size(), fragment.data(), fragment.size());
  return anchor;
}

// Builds the strings from copies of the packed characters.
Link Anchor::link() const {
  Link link;
  link.text = CString(std::string(text()));
  link.second = CString(std::string(fragment()));
  link.number = port_;
  return link;
}
