// The elements a parsed page is made of, and the lines that hold them.
#pragma once

#include <memory>
#include <vector>

#include "internet/link.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

// Style index: 0 h1, 1 h2, 2 h3-h6, 3 body text, 4 fixed width;
// flag bits: 1 bold, 2 italic, 4 underline.
struct TextStyle {
  enum { heading1 = 0, heading2 = 1, heading3 = 2, body = 3, fixedWidth = 4 };
  enum { bold = 1, italic = 2, underline = 4 };
  int index = body;
  int flags = 0;
  bool operator==(const TextStyle& o) const { return index == o.index && flags == o.flags; }
};

enum ElementKind : short {
  kindText = 0, kindImage, kindStyleChange, kindRule, kindListNumber, kindListBullet,
  kindForm, kindTextEdit, kindPassword, kindTextArea, kindCheckBox, kindRadioButton,
  kindSubmitButton, kindResetButton, kindSelect,
};

class DocLine;

class DocElement : public CObject {
 public:
  DocElement(Link* anchor, DocLine* line, int tabColumn) : line(line), anchor(anchor), tabColumn(tabColumn) {}
  ~DocElement() override = default;

  // The element's text, or null for elements without one.
  virtual const char* getText() const = 0;
  virtual const TextStyle* getStyle() const;
  virtual short getKind() const = 0;
  virtual bool canLayOut() { return true; }
  virtual bool isImageMap() const { return false; }

  DocLine* line;
  // The anchor around the element; owned by the document's anchor list.
  Link* anchor;
  int tabColumn;
  // The "a name" target that starts here.
  CString name;
};

class DocLine {
 public:
  explicit DocLine(int indent) : indent(indent) {}
  void add(DocElement* element) { elements.emplace_back(element); }

  int indent;
  std::vector<std::unique_ptr<DocElement>> elements;
};

class Text : public DocElement {
 public:
  Text(const CString& text, const TextStyle& style, Link* anchor, DocLine* line, int tabColumn)
      : DocElement(anchor, line, tabColumn), style(style), text(text) {}
  const char* getText() const override { return text; }
  const TextStyle* getStyle() const override { return &style; }
  short getKind() const override { return kindText; }

  TextStyle style;
  CString text;
};

class StyleChange : public DocElement {
 public:
  StyleChange(DocLine* line, const TextStyle& style) : DocElement(nullptr, line, 0), style(style) {}
  const char* getText() const override { return nullptr; }
  const TextStyle* getStyle() const override { return &style; }
  short getKind() const override { return kindStyleChange; }

  TextStyle style;
};

class HorizontalRule : public DocElement {
 public:
  explicit HorizontalRule(DocLine* line) : DocElement(nullptr, line, 0) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindRule; }
};

class ListNumber : public DocElement {
 public:
  ListNumber(DocLine* line, int number) : DocElement(nullptr, line, 0), number(number) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindListNumber; }

  int number;
};

class ListBullet : public DocElement {
 public:
  explicit ListBullet(DocLine* line) : DocElement(nullptr, line, 0) {}
  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindListBullet; }
};
