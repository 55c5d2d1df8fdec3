// The HTML reader fed whole and in pieces whose sizes come from the input:
// it must survive any bytes and build the same document either way. The
// page is then laid out at a width the input chooses, hit at points down
// its lines and its first screen drawn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "tests/webdoc/docdump.h"
#include "webdoc/htmlview.h"

namespace {

void layOut(const std::string& page, bool plain, int width) {
  struct NoLoads {
    NoLoads() { setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; }); }
    ~NoLoads() { setProtocolHandlerFactory(nullptr); }
  } noLoads;
  Link link;
  link.text = "http://host/dir/page.html";
  HtmlParser parser(link, plain, TRUE);
  parser.write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  parser.end();
  std::unique_ptr<HtmlDocument> doc(parser.document());
  static CDC* dc = [] {
    auto* d = new CDC;
    d->CreateCompatibleDC(nullptr);
    CClientDC screen(nullptr);
    static CBitmap surface;
    surface.Attach(CreateCompatibleBitmap(screen.m_hDC, 200, 200));
    d->SelectObject(&surface);
    return d;
  }();
  auto view = std::make_unique<HTMLView>();
  view->setPageComplete(TRUE);
  view->buildLines(dc, doc.get(), width);
  const int height = view->documentHeight();
  POINT at{};
  for (int y = 0; y < height && y < 4000; y += 7) view->hitTest((y * 13) % (width + 40), y, &at);
  view->OnDraw(dc);
  view->formFields().reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bool plain = data[0] & 1;
  std::vector<size_t> sizes;
  // The first byte's upper bits choose the piece sizes: 1 to 16 bytes, cycled.
  unsigned rng = data[0] >> 1;
  for (int i = 0; i < 8; ++i) {
    rng = rng * 1103515245u + 12345u;
    sizes.push_back(1 + (rng >> 16) % 16);
  }
  std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string whole = tmtest::parseInPieces(page, std::vector<size_t>{0}, plain);
  std::string pieces = tmtest::parseInPieces(page, sizes, plain);
  if (whole != pieces) abort();
  layOut(page, plain, 16 + (int)(rng % 900));
  return 0;
}
