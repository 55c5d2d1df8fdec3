// What the HTML view places on its lines: one item per element piece (a run
// of words, an image, a rule, a list mark, a form field), each measured
// against the room left on its line and drawn at its place.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "webdoc/docelement.h"
#include "webdoc/elementarena.h"
#include "webdoc/htmldocument.h"

class HTMLView;
struct HtmlFontEntry;

class LayoutItem {
 public:
  // Measure results besides a continuation offset.
  static constexpr int doesNotFit = 0;
  static constexpr int complete = -1;

  // x is raised to the element's tab column.
  LayoutItem(DocElement* element, int start, int x);
  virtual ~LayoutItem() = default;

  // 0 when the item does not fit (never when forced), -1 when the element
  // is complete, else the text offset at which it continues.
  virtual int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force);
  virtual void draw(CDC* dc, HTMLView* view, int top);

  int x;
  int width = 0;
  int height = 0;
  int rise = 0;
  int start;
  int length = 0;
  DocElement* element;
};

class ImageItem : public LayoutItem {
 public:
  ImageItem(DocElement* element, int x) : LayoutItem(element, 0, x) {}
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
};

class StyleItem : public LayoutItem {
 public:
  using LayoutItem::LayoutItem;
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
};

class RuleItem : public LayoutItem {
 public:
  using LayoutItem::LayoutItem;
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
};

class ListNumberItem : public LayoutItem {
 public:
  ListNumberItem(DocElement* element, int x) : LayoutItem(element, 0, x) {}
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
};

class ListBulletItem : public LayoutItem {
 public:
  using LayoutItem::LayoutItem;
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
  int bulletWidth = 7;
};

// An item of a line as the line holds it: a plain pointer that reads like
// the owning one it stands for; the line's LayoutLines owns the item.
class LayoutItemRef {
 public:
  LayoutItemRef(LayoutItem* item) : item_(item) {}
  LayoutItem* get() const { return item_; }
  LayoutItem* operator->() const { return item_; }
  LayoutItem& operator*() const { return *item_; }

 private:
  LayoutItem* item_;
};

// The items of one line, left to right. The line's block holds them right
// behind the line itself, exactly their number.
class alignas(8) LayoutItemList {
 public:
  LayoutItemList() = default;
  LayoutItemList(const LayoutItemList&) = delete;
  LayoutItemList& operator=(const LayoutItemList&) = delete;
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const LayoutItemRef& operator[](size_t i) const { return begin()[i]; }
  const LayoutItemRef& front() const { return begin()[0]; }
  const LayoutItemRef& back() const { return begin()[count_ - 1]; }
  const LayoutItemRef* begin() const { return reinterpret_cast<const LayoutItemRef*>(this + 1); }
  const LayoutItemRef* end() const { return begin() + count_; }

 private:
  friend class LayoutLines;
  uint32_t count_ = 0;
};

class LayoutLine {
 public:
  LayoutLine() = default;
  LayoutLine(const LayoutLine&) = delete;
  LayoutLine& operator=(const LayoutLine&) = delete;
  int height = 0;
  int rise = 0;
  // Stays the last field: the items follow it.
  LayoutItemList items;
  // The line occupies height + rise pixels.
  int extent() const { return height + rise; }
};

// The laid-out lines of a page. A large page has a few hundred thousand
// items: they, their lines and the lines' item arrays are cut from one block
// store instead of a heap block each, so the layout costs little beside the
// page. Form fields own windows and stay single heap objects.
class LayoutLines {
 public:
  LayoutLines() = default;
  LayoutLines(const LayoutLines&) = delete;
  LayoutLines& operator=(const LayoutLines&) = delete;
  ~LayoutLines();

  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  LayoutLine* operator[](size_t i) const { return lines_[i]; }
  LayoutLine* front() const { return lines_.front(); }
  LayoutLine* back() const { return lines_.back(); }
  LayoutLine* const* begin() const { return lines_.data(); }
  LayoutLine* const* end() const { return lines_.data() + lines_.size(); }

  // An item placed in the store. Only items whose members need no
  // destructor go there: the store is dropped without running them.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    return new (arena_.allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }
  // Gives back the room of the latest item made, which did not fit.
  void unmake(LayoutItem* item) { arena_.giveBack(item); }
  // A heap item the lines own from now on.
  LayoutItem* adopt(std::unique_ptr<LayoutItem> item);
  // Closes a line with the given items.
  void addLine(int height, int rise, const std::vector<LayoutItem*>& items);
  // Gives back the room kept for lines to come.
  void finish() { lines_.shrink_to_fit(); }
  // The height of all lines together.
  long long extent() const { return extent_; }

  // A point the layout of a page can go on from: what the walk of the page
  // gave before walk is laid out for good into the lines before line; what
  // was laid out after it is taken back when the layout goes on. Inside a
  // document line, the point is where a line wrapped: the element that
  // went on in the next line, and its offset.
  struct Resume {
    size_t docLine = 0;
    ElementWalker::Position walk;
    DocElement* element = nullptr;
    int offset = -1;
    size_t line = 0;
    long long extent = 0;
    ElementArena::Mark mark;
    size_t owned = 0;
    size_t fields = 0;
    HtmlFontEntry* font = nullptr;
  };
  Resume resumePoint() const;
  // Takes back every line and item made after the point.
  void rewind(const Resume& point);
  // Whose page, at what width, and from where the layout goes on.
  unsigned long long page = 0;
  int width = -1;
  Resume resume;

  // A picture laid out, the size it had then, and the point its document
  // line was laid out from: when its size changes, the layout goes on
  // from there.
  struct Picture {
    Resume from;
    const DocElement* element;
    SIZE size;
  };
  void addPicture(const Resume& from, const DocElement* element, SIZE size) {
    pictures_.push_back(Picture{from, element, size});
  }
  const std::vector<Picture>& pictures() const { return pictures_; }

 private:
  ElementArena arena_;
  std::vector<LayoutLine*> lines_;
  std::vector<std::unique_ptr<LayoutItem>> owned_;
  std::vector<Picture> pictures_;
  long long extent_ = 0;
};

// Process-wide values shared by every HTML view.
namespace htmlview {
// The font last selected by an item (read by image alignment).
extern HtmlFontEntry* currentFont;
// The average character width of the body font: one tab column.
extern int tabUnit;
}  // namespace htmlview
