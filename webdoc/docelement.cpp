#include "webdoc/docelement.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "webdoc/elementarena.h"

namespace {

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

const TextStyle& PackedStyle::get() const { return styleTable().styles[code_]; }

namespace {

// Names of elements, by the address of their name field. One table for
// every page, so it is guarded; never destroyed, so that pages deleted late
// at exit still find it.
struct NameTable {
  std::mutex lock;
  std::unordered_map<const ElementName*, std::string> names;
};

NameTable& nameTable() {
  static NameTable* table = new NameTable;
  return *table;
}

}  // namespace

std::string_view ElementName::view() const {
  if (!named_) return {};
  NameTable& table = nameTable();
  std::lock_guard<std::mutex> hold(table.lock);
  return table.names.at(this);
}

void ElementName::assign(std::string_view text) {
  NameTable& table = nameTable();
  std::lock_guard<std::mutex> hold(table.lock);
  if (text.empty()) {
    if (named_) table.names.erase(this);
    named_ = false;
  } else {
    table.names[this].assign(text);
    named_ = true;
  }
}

void ElementName::Empty() {
  if (named_) assign({});
}

ElementName& ElementName::operator=(const ElementName& other) {
  // The other name's text stays where it is while this one is stored.
  if (this != &other) assign(other.view());
  return *this;
}

ElementName& ElementName::operator=(const CString& text) {
  assign(text.str());
  return *this;
}

const TextStyle* DocElement::getStyle() const {
  static const TextStyle defaultStyle;
  return &defaultStyle;
}

void DocElement::operator delete(DocElement* element, std::destroying_delete_t) {
  bool inArena = (element->bits_ & DocElement::inArena) != 0;
  element->~DocElement();
  if (!inArena) ::operator delete(element);
}

DocLine::DocLine(int indent, std::span<DocElement* const> elements, ElementArena* arena)
    : count_(0), heapItems_(arena == nullptr), indent(indent) {
  if (elements.size() > INT32_MAX) throw std::bad_alloc();
  if (!elements.empty()) {
    size_t bytes = elements.size() * sizeof(DocElement*);
    items_ = static_cast<DocElement**>(arena ? arena->allocate(bytes) : ::operator new(bytes));
    memcpy(items_, elements.data(), bytes);
  }
  count_ = (uint32_t)elements.size();
}

DocLine::~DocLine() {
  for (uint32_t i = 0; i < count_; ++i) delete items_[i];
  if (heapItems_) ::operator delete(items_);
}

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

// The fixed part of a text is the element's sixteen bytes; its characters
// start right behind them.
static_assert(sizeof(Text) == 16 && sizeof(DocLine) == 16);

const Anchor** Text::anchorSlot() const {
  const char* end = text.c_str() + text.length() + 1;
  uintptr_t at = ((uintptr_t)end + alignof(Anchor*) - 1) & ~(uintptr_t)(alignof(Anchor*) - 1);
  return reinterpret_cast<const Anchor**>(at);
}

const Anchor* Text::anchor() const { return bits_ & anchored ? *anchorSlot() : nullptr; }

Text* Text::create(ElementArena* arena, const char* chars, size_t length, const TextStyle& style,
                   const Anchor* anchor, int tabColumn) {
  // The characters start right behind the text field, which is the last
  // one, so the object's size plus their room always holds them; the anchor
  // follows them at the next pointer boundary. The arena takes back what is
  // left over.
  size_t size = sizeof(Text) + InlineText::room(length) + (anchor ? sizeof(Anchor*) + alignof(Anchor*) - 1 : 0);
  void* memory = arena ? arena->allocate(size) : ::operator new(size);
  Text* element = new (memory) Text(style, tabColumn);
  if (arena) element->bits_ |= inArena;
  element->text.store(chars, length);
  const char* end = element->text.c_str() + length + 1;
  if (anchor) {
    element->bits_ |= anchored;
    const Anchor** slot = element->anchorSlot();
    *slot = anchor;
    end = reinterpret_cast<const char*>(slot + 1);
  }
  if (arena) arena->shrinkLast(memory, (size_t)(end - static_cast<const char*>(memory)));
  return element;
}

const Anchor* Anchor::create(ElementArena& arena, const Link& link) {
  const std::string& text = link.text.str();
  const std::string& fragment = link.second.str();
  if (text.size() > UINT32_MAX || fragment.size() > UINT32_MAX) throw std::bad_alloc();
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

Link Anchor::link() const {
  Link link;
  link.text = CString(std::string(text()));
  link.second = CString(std::string(fragment()));
  link.number = port_;
  return link;
}
