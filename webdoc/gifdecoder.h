// Decodes a GIF 87a or 89a stream into the 8-bit bitmap of its ImageLoader
// while the bytes arrive. Rows show as soon as they are decoded; interlaced
// pictures show coarse first. Extensions are skipped.
//
// Each picture of the file replaces the last in a new bitmap of its own
// size and its own colours (its table over the global one), so the last
// picture remains; its place on the screen is not used. The bitmap is never
// larger than the file's logical screen: what a picture claims beyond the
// screen's size costs nothing, its pixels counted past without being formed
// and its data after its last kept row skipped unread. A screen without size
// takes the first picture's. Rows of the last picture that no data reached
// show the button face once the file ends.
#pragma once

#include <vector>

#include "shell/dib.h"
#include "webdoc/imagestream.h"

class GifDecoder : public ImageStream {
 public:
  GifDecoder(const char* url, BOOL keepOnDisk);
  ~GifDecoder() override;

  BOOL write(const BYTE* bytes, UINT count) override;
  void end() override;
  bool knowsSize(LONG& width, LONG& height) const override;

  enum State {
    Header,
    LogicalScreen,
    GlobalColourTable,
    BlockIntroducer,
    ImageDescriptor,
    LocalColourTable,
    ImageStart,
    DataBlockSize,
    DataBlock,
    ExtensionLabel,
    ExtensionBlockSize,
    ExtensionBlock,
    Trailer,
  };
  State state() const { return state_; }
  // Bytes received but not yet decoded; the buffer keeps no others.
  size_t unreadBytes() const { return buffer_.size() - readPos_; }

  // Failure codes given to onFailure.
  enum { failRead = 0, failNotGif = 1, failBitmap = 2, failCodeSize = 3, failBlock = 4 };

 private:
  void reset();
  bool decode();
  bool runState(const BYTE* p);
  bool startImage(const BYTE* p);
  void readColourTable(const BYTE* p, int size);
  void decodeBlock(const BYTE* p, UINT n);
  void initLzw();
  void emitString(int code);
  void placePixels();
  void storeVisibleRow();
  void rowEnd();
  void nextPass();
  void startTail();
  // Rows of the last picture that no data reached get the background.
  void fillRest();
  void fail(int code);

  std::vector<BYTE> buffer_;
  size_t readPos_ = 0;
  State state_ = Header;
  size_t need_ = 6;

  // The logical screen's size.
  LONG screenWidth_ = 0;
  LONG screenHeight_ = 0;
  // The picture's size, and the part of it that is kept (from its top left
  // corner).
  LONG width_ = 0;
  LONG height_ = 0;
  LONG visibleWidth_ = 0;
  LONG visibleHeight_ = 0;
  // The background index of the picture's colours, and whether its bitmap
  // still waits for it.
  BYTE fill_ = 0;
  bool unfilled_ = false;

  int tableSize_ = 0;
  int background_ = 0;
  int globalCount_ = 0;
  PaletteColour global_[256];
  // The picture's own table, when it has one.
  bool localTable_ = false;
  int localCount_ = 0;
  PaletteColour local_[256];

  // The visible part of the current row, the row and column in the picture.
  std::vector<BYTE> row_;
  LONG rowIndex_ = 0;
  LONG column_ = 0;
  bool interlaced_ = false;
  int pass_ = 0;
  // Pixels of the current pass left below the screen, counted past.
  uint64_t tail_ = 0;
  std::vector<bool> written_;
  bool imageDone_ = true;

  // The bit window: bits carried over between data sub-blocks.
  uint32_t bits_ = 0;
  int bitCount_ = 0;

  int minCodeSize_ = 0;
  int clearCode_ = 0;
  int endCode_ = 0;
  int codeSize_ = 0;
  int limit_ = 0;
  int nextFree_ = 0;
  bool firstPending_ = true;
  bool endSeen_ = false;
  int previous_ = 0;
  int firstChar_ = 0;
  uint16_t prefix_[4096];
  BYTE suffix_[4096];
  // Each entry's string length and first character, so that a string that
  // falls outside the screen is passed over without being formed.
  uint16_t length_[4096];
  BYTE first_[4096];
  BYTE stack_[4097];
  int stackTop_ = 0;
};

// The content sink of GIF addresses, for setContentSinkMakers.
ContentSink* makeGifSink(const Link& url);
