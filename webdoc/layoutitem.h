// What the HTML view places on its lines: one item per element piece (a run
// of words, an image, a rule, a list mark, a form field), each measured
// against the room left on its line and drawn at its place.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "webdoc/docelement.h"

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
  ImageItem(DocElement* element, int x, HTMLView* view) : LayoutItem(element, 0, x), view(view) {}
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
  HTMLView* view;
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
  ListNumberItem(DocElement* element, int x);
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
  CString text;
};

class ListBulletItem : public LayoutItem {
 public:
  using LayoutItem::LayoutItem;
  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
  int bulletWidth = 7;
};

class LayoutLine {
 public:
  int height = 0;
  int rise = 0;
  std::vector<std::unique_ptr<LayoutItem>> items;
  // The line occupies height + rise pixels.
  int extent() const { return height + rise; }
};

// Process-wide values shared by every HTML view.
namespace htmlview {
// The font last selected by an item (read by image alignment).
extern HtmlFontEntry* currentFont;
// The average character width of the body font: one tab column.
extern int tabUnit;
}  // namespace htmlview
