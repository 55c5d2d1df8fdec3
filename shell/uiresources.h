// The fonts, pens, brushes, bitmaps, cursors and small texts that many
// windows draw with, made once for the whole process. Construction is cheap
// and needs no screen: the small and dialog fonts are made when first asked
// for, the rest by createAll at start-up.
#pragma once

#include "shell/charwidthtable.h"
#include "platform/mfc/afxgdi.h"
#include "shell/bitmaps.h"

class CGdiTools {
 public:
  CGdiTools();
  virtual ~CGdiTools();
  CGdiTools(const CGdiTools&) = delete;
  CGdiTools& operator=(const CGdiTools&) = delete;

  virtual void createAll();
  // Remakes the objects drawn in system colours.
  virtual void updateSysColors();

  // The height of a font of that many points on this screen.
  int heightForPoints(int points);
  int logPixelsY();

  CFont* smallFont();
  CFont* dialogFont();
  CFont* boldFont() { return &boldFont_; }
  CFont* largeBoldFont() { return &largeBoldFont_; }

  CBrush* grayBrush() { return &grayBrush_; }
  CBrush* lightGrayBrush() { return &lightGrayBrush_; }
  CBrush* whiteBrush() { return &whiteBrush_; }
  CBrush* blackBrush() { return &blackBrush_; }
  // The background of the header strips (bitmap 9001); empty when missing.
  CBrush* patternBrush() { return &patternBrush_; }
  CBrush* windowBrush() { return &windowBrush_; }

  CPen* whitePen() { return &whitePen_; }
  CPen* blackPen() { return &blackPen_; }
  CPen* darkGrayPen() { return &darkGrayPen_; }
  CPen* lightGrayPen() { return &lightGrayPen_; }
  CPen* buttonFacePen() { return &buttonFacePen_; }
  CPen* buttonShadowPen() { return &buttonShadowPen_; }
  CPen* buttonHighlightPen() { return &buttonHighlightPen_; }
  CPen* windowTextPen() { return &windowTextPen_; }
  CPen* dottedPen() { return &dottedPen_; }

 protected:
  // Makes font with the face, size and weight asked for (the rest of the
  // logical font as the shared template: default character set, 0 else).
  void makeFont(CFont& font, LPCSTR face, int points, int weight);

  CFont smallFont_, dialogFont_, boldFont_, largeBoldFont_;
  CBrush grayBrush_, lightGrayBrush_, whiteBrush_, blackBrush_, patternBrush_, windowBrush_;
  CPen whitePen_, blackPen_, darkGrayPen_, lightGrayPen_;
  CPen buttonFacePen_, buttonShadowPen_, buttonHighlightPen_, windowTextPen_, dottedPen_;
  CBitmap patternBitmap_;
  int logPixelsY_ = 0;  // 0 until read from the screen
};

class CUiResources : public CGdiTools {
 public:
  // The colour-keyed bitmaps, in the order they are reloaded, and the plain one.
  static constexpr UINT kKeyedBitmaps[] = {115, 1016, 1065, 1028, 151, 204, 1026, 1019, 1036, 1075};
  static constexpr UINT kPlainBitmap = 1034;
  static constexpr UINT kCursors[] = {6001, 6002, 1010, 6};
  static constexpr size_t kCountTextSize = 32;

  CUiResources();
  ~CUiResources() override;

  // Completes the set; once, at start-up, before the main frame exists.
  void createAll() override;
  // Also reloads the colour-keyed bitmaps with the current colours.
  void updateSysColors() override;
  BOOL created() const { return created_; }

  CFont* tinyFont() { return &tinyFont_; }
  // The bitmap of that resource id, or null for an id not in the set. An
  // empty bitmap (could not be loaded) draws nothing.
  CStretchBitmap* bitmap(UINT id);
  // The cursor of that resource id, or null.
  HCURSOR cursor(UINT id) const;
  const CCharWidthTable& charWidths() const { return charWidths_; }
  int spaceWidth() const { return spaceWidth_; }
  int tinyTextHeight() const { return tinyTextHeight_; }

  // "" for 0, "(1 reply)" for 1, else "(<n> replies)"; the count is taken
  // modulo 65536. Valid until the next call of the same operation.
  LPCSTR replyCountText(unsigned count);
  LPCSTR itemCountText(unsigned count);

 private:
  LPCSTR countText(unsigned count, const CString& one, const CString& many, char* buffer);

  static constexpr size_t kKeyedCount = sizeof kKeyedBitmaps / sizeof kKeyedBitmaps[0];

  CFont tinyFont_;
  // 1016 and 1036 keep a DIB copy; the other eight are plain.
  CStretchBitmap stretch_[kKeyedCount - 2];
  CDibBitmap bitmap1016_, bitmap1036_;
  CStretchBitmap* keyed_[kKeyedCount] = {};
  CStretchBitmap bitmap1034_;
  CCharWidthTable charWidths_;
  int spaceWidth_ = 0;
  int tinyTextHeight_ = 0;
  HCURSOR cursors_[4] = {};
  CString replies_, oneReply_, items_, oneItem_;
  char replyText_[kCountTextSize] = "(";
  char itemText_[kCountTextSize] = "(";
  BOOL created_ = FALSE;
};

extern CUiResources uiResources;
// Every user reaches the one instance through this pointer.
extern CUiResources* currentUiResources;

// Deletes the first object of the deferred-delete list (drained at idle
// time); TRUE when there was one.
BOOL deleteOneDeferred();
