// Base of every loaded resource (a parsed page, a decoded image): what the
// document cache, the Web documents and the image elements share.
#pragma once

#include "internet/link.h"
#include "platform/base/wintypes.h"
#include "platform/mfc/object.h"

class DataSink : public CObject {
 public:
  enum Kind { kindBase = 0, kindPage = 1, kindImage = 2 };

  DataSink();
  explicit DataSink(const Link& link);
  ~DataSink() override;

  virtual const Link* link() const { return &link_; }
  virtual int kind() const { return kindBase; }
  virtual CString titleText() const { return CString(); }
  virtual BOOL isLoaded() const { return TRUE; }
  // The kept source text, or null.
  virtual const char* viewSourceText() const { return nullptr; }
  virtual void releaseSource() {}
  // Adds to the kept source text (a page keeps its answer's header there).
  virtual void appendViewSource(const BYTE* bytes, UINT count) {}
  // The start time becomes the elapsed loading time in milliseconds.
  virtual void finishTiming();
  // The picture's rectangle; all zero for anything that is not a picture.
  virtual RECT pictureRect() const { return RECT{0, 0, 0, 0}; }

  void setLink(const Link& link) { link_ = link; }

  Link link_;
  int slot = -1;
  DWORD startTime;
  DWORD byteCount = 0;
  int useCount = 0;
  // Kept by the document cache only.
  DataSink* next = nullptr;
  bool listed = false;
};
