// Decodes a GIF 87a or 89a stream into the 8-bit bitmap of its ImageLoader
// while the bytes arrive. Rows show as soon as they are decoded; interlaced
// pictures show coarse first. Extensions are skipped; a later picture of the
// same file replaces the earlier one.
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
  void putPixel(BYTE pixel);
  void rowDone();
  void fail(int code);

  std::vector<BYTE> buffer_;
  size_t readPos_ = 0;
  State state_ = Header;
  size_t need_ = 6;

  LONG width_ = 0;
  LONG height_ = 0;
  int tableSize_ = 0;
  int background_ = 0;
  int paletteCount_ = 0;
  PaletteColour palette_[256];

  std::vector<BYTE> row_;
  LONG rowIndex_ = 0;
  LONG column_ = 0;
  bool interlaced_ = false;
  int pass_ = 0;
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
  BYTE stack_[4097];
  int top_ = 0;
};

// The content sink of GIF addresses, for setContentSinkMakers.
ContentSink* makeGifSink(const Link& url);
