// The elements a parsed page is made of, and the lines that hold them.
//
// A large page holds a few hundred thousand elements, so they are kept
// small: the style in one byte, a text's characters, anchor and name in the
// same block as the element, and the parser builds each line's elements
// side by side and places them in the page's ElementArena in one piece,
// instead of one heap block each and an array of pointers to them. Elements
// made with plain new (form fields, images) behave the same; delete works
// on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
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

enum ElementKind : short {
  kindText = 0, kindImage, kindStyleChange, kindRule, kindListNumber, kindListBullet,
  kindForm, kindTextEdit, kindPassword, kindTextArea, kindCheckBox, kindRadioButton,
  kindSubmitButton, kindResetButton, kindSelect,
};

class DocLine;
class LineBuffer;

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

// An element is a virtual table pointer and a byte of flags (where it lies,
// whether it has an anchor, a name or a tab column), and what its kind keeps
// in the bytes up to the next eight (a Text's style and the length of its
// characters, which follow). Its line is the one the page holds it in; the
// walker tells a reader which.
class DocElement : public CObject {
 public:
  DocElement() = default;
  // Gives up a name kept in the table of names.
  ~DocElement() override;

  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t, void* place) noexcept { return place; }
  // Frees an element whose constructor threw.
  static void operator delete(void* memory) { ::operator delete(memory); }
  static void operator delete(void*, void*) noexcept {}
  // Runs the destructor, and gives the memory back unless it lies in an
  // arena or a line, which free it with the page.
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
  // The "a name" target that starts here; empty when there is none.
  // Valid until the element is named again or goes.
  std::string_view name() const;
  // Names the element (an empty text takes the name away). Almost no
  // element has one, so the text lives in a table beside, keyed by the
  // element's address; a text the parser names keeps it behind its
  // characters instead.
  void setName(std::string_view text);
  // The column a <tab> placed it at; 0 for kinds no tab places, -1 for a
  // text without one.
  virtual int tabColumn() const { return 0; }

 private:
  friend class DocLine;
  friend class ElementArena;
  friend class LineBuffer;
  friend class Text;
  enum : uint8_t { inArena = 1, anchored = 2, namedInTable = 4, namedBehind = 8, tabbed = 16, isText = 32 };
  void placeInArena() { bits_ |= inArena; }
  uint8_t bits_ = 0;
};

// The elements of one line in page order; the line owns them. They lie in
// one block in the page's arena (on the heap when no arena is given): those
// the parser built lie there whole, one after another, and any other is
// held there by its address. Sixteen bytes, held by value in the page's list
// of lines.
class DocLine final {
 public:
  // Walks the line's elements in order.
  class Elements {
   public:
    class iterator {
     public:
      using value_type = DocElement*;
      using difference_type = std::ptrdiff_t;
      using iterator_category = std::forward_iterator_tag;
      using pointer = void;
      using reference = DocElement*;

      iterator() = default;
      DocElement* operator*() const;
      iterator& operator++();
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return left_ == other.left_; }

     private:
      friend class Elements;
      iterator(const char* at, uint32_t left) : at_(at), left_(left) {}
      const char* at_ = nullptr;
      uint32_t left_ = 0;
    };

    iterator begin() const { return {at_, count_}; }
    iterator end() const { return {}; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

   private:
    friend class DocLine;
    Elements(const char* at, uint32_t count) : at_(at), count_(count) {}
    const char* at_;
    uint32_t count_;
  };

  // A line that takes the given elements, made anywhere; it holds each by
  // its address.
  DocLine(int indent, std::span<DocElement* const> elements, ElementArena* arena);
  // A line that takes what the buffer holds, copied as it lies; the buffer
  // is left empty.
  DocLine(int indent, LineBuffer& buffer, ElementArena* arena);
  DocLine(DocLine&& other) noexcept
      : records_(other.records_),
        count_(other.count_),
        heapRecords_(other.heapRecords_),
        continues_(other.continues_),
        indent(other.indent) {
    other.records_ = nullptr;
    other.count_ = 0;
    other.heapRecords_ = 0;
  }
  DocLine& operator=(DocLine&&) = delete;
  ~DocLine();

  Elements elements() const { return {records_, count_}; }
  // The next line goes on with this one, without a break: what came of a
  // line that was still open.
  bool continues() const { return continues_; }
  void setContinues() { continues_ = 1; }

 private:
  friend class LineBuffer;
  // A record is an element in place, or the word of an element's address
  // with its lowest bit set (an element's first word, the address of its
  // virtual table, never has it). An element in place is a text, which
  // knows how far its characters reach, or one of sixteen bytes.
  static constexpr uintptr_t referenceMark = 1;
  static constexpr size_t fixedRecord = 16;
  static bool elementHeld(const char* record);
  static DocElement* elementAt(const char* record);
  static size_t recordSize(const char* record);
  // Destroys the count elements from records on.
  static void destroy(const char* records, uint32_t count);

  char* records_ = nullptr;
  uint32_t count_ : 30;
  uint32_t heapRecords_ : 1;
  uint32_t continues_ : 1;

 public:
  int indent;
};

// The open line of a page being read. Its elements are built here one after
// another and copied into the page's arena in one piece when the line ends.
// Growing moves them, so a pointer to one is good only until the next
// element is added, and one built here is never named through setName,
// whose table knows it by its address (a text takes its name when made).
// Elements made elsewhere are held by their address.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  // Destroys the elements still held.
  ~LineBuffer() { clear(); }

  // Builds a T in place. T is a DocElement kind of sixteen bytes whose
  // destructor has nothing to undo but a name in the table.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(sizeof(T) == DocLine::fixedRecord);
    T* object = new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    object->placeInArena();
    ++count_;
    return object;
  }
  // Takes the element, made anywhere.
  void hold(DocElement* element);
  // Room for size bytes at the end, aligned for any element; the caller
  // builds an element there and counts it with added().
  void* allocate(size_t size);
  // Gives back the end of the latest allocation.
  void shrinkLast(void* memory, size_t size);
  void added() { ++count_; }

  bool empty() const { return count_ == 0; }
  // Bytes its elements take.
  size_t held() const { return used_; }
  // Destroys what it holds.
  void clear();

 private:
  friend class DocLine;
  // Forgets what it holds, which a line has taken.
  void release() {
    used_ = 0;
    latest_ = 0;
    count_ = 0;
  }

  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t latest_ = 0;
  uint32_t count_ = 0;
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
  // is given, else on the heap, or at the end of an open line.
  // The tab column, the anchor and the name, when there are, are kept
  // behind the characters.
  static Text* create(ElementArena* arena, const char* text, size_t length, const TextStyle& style,
                      const Anchor* anchor, int tabColumn, std::string_view name = {});
  static Text* create(LineBuffer& line, const char* text, size_t length, const TextStyle& style,
                      const Anchor* anchor, int tabColumn, std::string_view name = {});
  static Text* create(const CString& text, const TextStyle& style, const Anchor* anchor, int tabColumn) {
    return create(nullptr, text.str().data(), text.str().size(), style, anchor, tabColumn);
  }

  const char* getText() const override { return text.c_str(); }
  const TextStyle* getStyle() const override { return &style.get(); }
  short getKind() const override { return kindText; }
  const Anchor* anchor() const override;
  int tabColumn() const override;

  PackedStyle style;
  // Stays the last field: the characters follow it.
  InlineText text;

 private:
  friend class DocElement;
  friend class DocLine;
  // Made in the store (an ElementArena or a LineBuffer), or on the heap.
  template <typename Store>
  static Text* build(Store* store, const char* chars, size_t length, const TextStyle& style,
                     const Anchor* anchor, int tabColumn, std::string_view name);
  explicit Text(const TextStyle& style) : style(style) {}
  // Right behind the characters' NUL: the tab column, when it is not -1.
  const char* tabSlot() const { return text.c_str() + text.length() + 1; }
  // Where the anchor is kept, behind those at the next pointer boundary.
  const Anchor** anchorSlot() const;
  // Where a name kept behind is: its length, then its characters and a NUL;
  // behind the anchor when there is one.
  const char* nameSlot() const;
  std::string_view nameBehind() const;
  // Bytes from the start of the element to the end of what it keeps behind.
  size_t placedSize() const;
};

class StyleChange : public DocElement {
 public:
  explicit StyleChange(const TextStyle& style) : style(style) {}
  const char* getText() const override { return nullptr; }
  const TextStyle* getStyle() const override { return &style.get(); }
  short getKind() const override { return kindStyleChange; }

  PackedStyle style;
};

class HorizontalRule : public DocElement {
 public:
  HorizontalRule() = default;
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindRule; }
};

class ListNumber : public DocElement {
 public:
  explicit ListNumber(int number) : number(number) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindListNumber; }

  int number;
};

class ListBullet : public DocElement {
 public:
  ListBullet() = default;
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindListBullet; }
};
