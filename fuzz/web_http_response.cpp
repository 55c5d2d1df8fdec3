// An HTTP answer as the client reads it, in blocks: the first byte sets the
// block size, the second whether the request only takes a picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "internet/httpclient.h"
#include "internet/loadrequest.h"
#include "internet/tempfiles.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "internet/contentsink.h"

namespace {

// Takes a body without storing it and has no resource to hand over.
class Sink : public ContentSink {
 public:
  BOOL write(const BYTE* bytes, UINT count) override {
    taken += count;
    // Zero asks for a stop: a total of 99999 bytes still asks for more, 100000 does not.
    return taken < 100000;
  }
  void end() override {}
  DataSink* resultResource() override { return nullptr; }
  size_t taken = 0;
};

// Notes the end of a load in one flag: a failure and a finished load both set it, which ends the
// feeding loop below.
class Request : public LoadRequest {
 public:
  Request() : LoadRequest(nullptr) {}
  void fail(int) override { over = true; }
  // Once set, the flag stays set, whatever later calls report.
  void completed(BOOL done, DataSink*, BOOL) override { over = over || done; }
  int imageOnly() override { return picture; }
  bool over = false;
  int picture = 0;
};

// Downloads get no file here: the sink refuses the body.
class NoFiles : public TempFileMaker {
 public:
  CString makeTempPath(LPCSTR, int) override { return CString(); }
  int createTempFile(LPCSTR, int, CString* path) override {
    *path = "";
    return -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, because the global pointer set below outlives a single run.
  static NoFiles noFiles;
  static bool ready = false;
  if (!ready) {
    ready = true;
    tempFiles = &noFiles;
    // Every modal request is answered with OK at once, so no run waits for a user.
    platformSetModalHandler([](const PlatformModalRequest&, void*) { return IDOK; }, nullptr);
    setContentSinkMakers([](const Link&, BOOL) -> ContentSink* { return new Sink; },
                         [](const Link&) -> ContentSink* { return new Sink; });
  }
  if (size < 2) return 0;
  // Blocks of 1 to 64 bytes: a first byte of 63 gives 64, and 64 gives 1 again.
  const size_t block = 1 + data[0] % 64;
  Request request;
  request.picture = data[1] & 1;
  {
    HttpHandler handler;
    handler.request = &request;
    // Independent of the picture flag: a second byte of 1 asks for a picture at an address without
    // .gif.
    static_cast<Link&>(handler.target) = Url((data[1] & 2) ? "http://h/p.gif" : "http://h/p");
    const char* text = reinterpret_cast<const char*>(data + 2);
    size_t left = size - 2;
    while (left > 0 && !request.over) {
      size_t n = left < block ? left : block;
      handler.onData(text, (int)n);
      text += n;
      left -= n;
    }
    // The input's end stands for the closed connection, told only to a load still under way.
    if (!request.over) handler.onClosed();
    const std::string header(reinterpret_cast<const char*>(data + 2), size - 2);
    httpStatusCode(header);
    httpMediaType(httpHeaderValue(header, "content-type:"));
    httpHeaderValue(header, "location:");
  }
  return 0;
}
