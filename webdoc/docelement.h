// The elements a parsed page is made of, and the lines that hold them.
//
// A large page holds a few hundred thousand elements, so they are kept
// small: the style in one byte, the rare name in a table beside, a text's
// characters in the same block as the element, and the parser places
// elements and lines in the page's ElementArena instead of one heap block
// each. Elements made with plain new (form fields, images) behave the same;
// delete works on both.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "internet/link.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

class ElementArena;

// Style index: 0 h1, 1 h2, 2 h3-h6, 3 body text, 4 fixed width;
// flag bits: 1 bold, 2 italic, 4 underline.
struct TextStyle {
  enum { heading1 = 0, heading2 = 1, heading3 = 2, body = 3, fixedWidth = 4 };
  enum { bold = 1, italic = 2, underline = 4 };
  int index = body;
  int flags = 0;
  bool operator==(const TextStyle& o) const { return index == o.index && flags == o.flags; }
};

// A TextStyle kept in one byte. Every style the parser makes fits: index 0
// to 7 and the three flag bits. It reads back as a TextStyle from a fixed
// table, so a pointer to it stays valid for the life of the program.
class PackedStyle {
 public:
  PackedStyle(const TextStyle& style) : code_((uint8_t)((style.index & 7) | (style.flags & 7) << 3)) {}
  const TextStyle& get() const;
  operator const TextStyle&() const { return get(); }

 private:
  uint8_t code_;
};

// An element's name ("a name" target). Almost no element has one, so the
// element keeps only a flag and the text lives in a table beside it, keyed
// by the address of this field, which stays put for the element's life.
class ElementName {
 public:
  ElementName() = default;
  ElementName(const ElementName& other) { *this = other; }
  ElementName& operator=(const ElementName& other);
  ElementName& operator=(const CString& text);
  ~ElementName() { Empty(); }

  BOOL IsEmpty() const { return !named_; }
  int GetLength() const { return (int)view().size(); }
  void Empty();
  // NUL-terminated; "" when empty. Valid until the name changes.
  const char* data() const { return named_ ? view().data() : ""; }
  operator LPCSTR() const { return data(); }
  std::string str() const { return std::string(view()); }

 private:
  void assign(std::string_view text);
  std::string_view view() const;

  bool named_ = false;
};

enum ElementKind : short {
  kindText = 0, kindImage, kindStyleChange, kindRule, kindListNumber, kindListBullet,
  kindForm, kindTextEdit, kindPassword, kindTextArea, kindCheckBox, kindRadioButton,
  kindSubmitButton, kindResetButton, kindSelect,
};

class DocLine;

// The target of an anchor on a page: the address parsed as a Url, its
// fragment and its port. Kept in the page's arena with its characters right
// behind it, which costs a page with hundreds of links far less than a Link
// and its strings on the heap each.
class Anchor {
 public:
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;

  static const Anchor* create(ElementArena& arena, const Link& link);

  std::string_view text() const { return {chars(), textLength_}; }
  std::string_view fragment() const { return {chars() + textLength_, fragmentLength_}; }
  int port() const { return port_; }
  // The link as it was given.
  Link link() const;
  CString absoluteUrl(const Link* page) const { return link().absoluteUrl(page); }

 private:
  Anchor() = default;
  const char* chars() const { return reinterpret_cast<const char*>(this + 1); }

  int32_t port_ = -1;
  uint32_t textLength_ = 0;
  uint32_t fragmentLength_ = 0;
};

// An element is a virtual table pointer and eight bytes: its tab column, the
// flag of its name, where it lies, and what its kind keeps in the last two
// bytes (a Text's style and the length of its characters). Its line is the
// one the page holds it in; the walker tells a reader which.
class DocElement : public CObject {
 public:
  explicit DocElement(int tabColumn) : tabColumn(tabColumn) {}
  ~DocElement() override = default;

  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t, void* place) noexcept { return place; }
  // Frees an element whose constructor threw.
  static void operator delete(void* memory) { ::operator delete(memory); }
  static void operator delete(void*, void*) noexcept {}
  // Runs the destructor, and gives the memory back unless it lies in an
  // arena, which frees it with the page.
  static void operator delete(DocElement* element, std::destroying_delete_t);

  // The element's text, or null for elements without one.
  virtual const char* getText() const = 0;
  virtual const TextStyle* getStyle() const;
  virtual short getKind() const = 0;
  virtual bool canLayOut() { return true; }
  virtual bool isImageMap() const { return false; }
  // The anchor around the element, or null; it lies in the page's arena.
  // Only texts and images lie inside anchors.
  virtual const Anchor* anchor() const { return nullptr; }

  int tabColumn;
  // The "a name" target that starts here.
  ElementName name;

 private:
  friend class ElementArena;
  friend class Text;
  enum : uint8_t { inArena = 1, anchored = 2 };
  void placeInArena() { bits_ |= inArena; }
  uint8_t bits_ = 0;
};

// The elements of one line in page order; the line owns them. Their array
// is copied at its exact size into the page's arena (onto the heap when no
// arena is given). Sixteen bytes, held by value in the page's list of lines.
class DocLine final {
 public:
  DocLine(int indent, std::span<DocElement* const> elements, ElementArena* arena);
  DocLine(DocLine&& other) noexcept
      : items_(other.items_), count_(other.count_), heapItems_(other.heapItems_), indent(other.indent) {
    other.items_ = nullptr;
    other.count_ = 0;
    other.heapItems_ = 0;
  }
  DocLine& operator=(DocLine&&) = delete;
  ~DocLine();

  std::span<DocElement* const> elements() const { return {items_, count_}; }

 private:
  DocElement** items_ = nullptr;
  uint32_t count_ : 31;
  uint32_t heapItems_ : 1;

 public:
  int indent;
};

// The characters of a Text. They lie right behind this field, in the same
// block as the element: the length here, the bytes and a NUL after it (a
// text of 255 bytes or more has its length in front of the bytes). One byte
// of length keeps the element's fixed part at sixteen bytes.
class InlineText {
 public:
  InlineText(const InlineText&) = delete;
  InlineText& operator=(const InlineText&) = delete;

  const char* c_str() const;
  int GetLength() const { return (int)length(); }
  BOOL IsEmpty() const { return length() == 0; }
  operator LPCSTR() const { return c_str(); }
  std::string str() const { return std::string(c_str(), length()); }

 private:
  friend class Text;
  static constexpr size_t longMark = 0xFF;

  InlineText() = default;
  size_t shortLength() const { return length_; }
  size_t length() const;
  // Bytes the characters need behind the field.
  static size_t room(size_t length) { return (length >= longMark ? sizeof(uint64_t) : 0) + length + 1; }
  void store(const char* text, size_t length);

  uint8_t length_ = 0;
};

class Text final : public DocElement {
 public:
  // A Text is made with its characters in one block: in the arena when one
  // is given, else on the heap.
  // The anchor, when there is one, is kept behind the characters.
  static Text* create(ElementArena* arena, const char* text, size_t length, const TextStyle& style,
                      const Anchor* anchor, int tabColumn);
  static Text* create(const CString& text, const TextStyle& style, const Anchor* anchor, int tabColumn) {
    return create(nullptr, text.str().data(), text.str().size(), style, anchor, tabColumn);
  }

  const char* getText() const override { return text.c_str(); }
  const TextStyle* getStyle() const override { return &style.get(); }
  short getKind() const override { return kindText; }
  const Anchor* anchor() const override;

  PackedStyle style;
  // Stays the last field: the characters follow it.
  InlineText text;

 private:
  Text(const TextStyle& style, int tabColumn) : DocElement(tabColumn), style(style) {}
  // Where the anchor is kept, behind the characters' NUL.
  const Anchor** anchorSlot() const;
};

class StyleChange : public DocElement {
 public:
  explicit StyleChange(const TextStyle& style) : DocElement(0), style(style) {}
  const char* getText() const override { return nullptr; }
  const TextStyle* getStyle() const override { return &style.get(); }
  short getKind() const override { return kindStyleChange; }

  PackedStyle style;
};

class HorizontalRule : public DocElement {
 public:
  HorizontalRule() : DocElement(0) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindRule; }
};

class ListNumber : public DocElement {
 public:
  explicit ListNumber(int number) : DocElement(0), number(number) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindListNumber; }

  int number;
};

class ListBullet : public DocElement {
 public:
  ListBullet() : DocElement(0) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindListBullet; }
};
