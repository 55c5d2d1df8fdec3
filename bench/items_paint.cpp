// One screen of an outline: 40 rows of postings, sections, documents and
// FYIs painted into an 800 x 1000 memory bitmap (tall enough that every row
// is drawn), as a window's repaint does
// it (reusing the rows' line objects) and as its first paint does (making
// them).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"
#include "items/sectionitem.h"
#include "items/user.h"

namespace {

constexpr int kRows = 40, kWidth = 800, kHeight = 1000;

// Only lends out the two contexts; Screen owns them and sets the pointers before the first paint.
class ScreenView : public CRowView {
 public:
  CDC* dc = nullptr;
  CDC* mem = nullptr;
  CDC* rowDC() override { return dc; }
  CDC* rowMemoryDC() override { return mem; }
  int rowAreaWidth() override { return kWidth; }
};

// Holds everything one painted screen needs. The constructor sets up the bitmap and the text
// styles before it makes the rows, and paint() may then run any number of times.
class Screen {
 public:
  Screen() {
    dc.CreateCompatibleDC(nullptr);
    mem.CreateCompatibleDC(nullptr);
    CDC screen;
    screen.Attach(::GetDC(nullptr));
    // Made from the screen's context because in GDI a fresh memory context holds a monochrome
    // bitmap, and a bitmap compatible with it would be monochrome too.
    bitmap.CreateCompatibleBitmap(&screen, kWidth, kHeight);
    ::ReleaseDC(nullptr, screen.Detach());
    old = dc.SelectObject(&bitmap);
    view.dc = &dc;
    view.mem = &mem;
    LOGFONT lf;
    readFontPreference(lf, "Ref", "MS Sans Serif", 8, FW_NORMAL);
    initLinkTextStyle(lf);
    readFontPreference(lf, "Message", "MS Sans Serif", 10, FW_NORMAL);
    initPostTextStyle(lf);
    // Uses lf as the "Message" read above left it, so moving this line changes the section font.
    textStyle(kStyleSection)->setFont(lf, kFontAsGiven, 0, 14, nullptr);
    author = new CUser;
    author->name.first = "Lee";
    author->name.last = "Revor";
    CItem::addRef(author);  // kept by the screen while rows share it
    for (int i = 0; i < kRows; ++i) items.push_back(make(i));
  }
  ~Screen() {
    // Lines go before the items they were made for, and items before the author they share, so
    // nothing outlives what it refers to.
    lines.clear();
    items.clear();
    CItem::release(author);
    // Puts the first bitmap back, since GDI does not delete a bitmap that is still selected into a
    // context.
    dc.SelectObject(old);
    releaseRowPainting();
  }

  // The remainder picks the kind, so 40 rows hold five of each case: 5 sections, 15 postings, 5
  // folders, 5 documents, 5 FYIs and 5 bulletins. The caller owns the result.
  std::unique_ptr<CItem> make(int i) {
    switch (i % 8) {
      case 0: {
        auto* s = new CSectionItem;
        s->name = "Section of the week";
        s->childCount = 12;
        return std::unique_ptr<CItem>(s);
      }
      case 1:
      case 2:
      case 3: {
        // Of the three posting cases, remainder 1 gives a subject and 2 and 3 give replies; only 3
        // also carries a file.
        CReplyItem* r = i % 8 == 1 ? new CSubjectItem : new CReplyItem;
        r->subject = "Planning for the next quarter";
        r->text = "We should agree on the numbers before Friday, and then send them round to everyone.";
        r->setAuthor(author);
        r->setSlots(kSlotContent);
        if (i % 8 == 3) {
          auto* f = new CFileItem;
          f->fileName = "numbers.xls";
          r->addAttachment(f);
        }
        return std::unique_ptr<CItem>(r);
      }
      case 4: {
        auto* f = new CFolderItem;
        f->subject = "Specifications";
        f->text = "Everything we agreed";
        f->childCount = 7;
        return std::unique_ptr<CItem>(f);
      }
      case 5: {
        auto* d = new CDocumentItem;
        d->fileName = "quarterly-plan.doc";
        d->description = "Second draft";
        d->version = 4;
        return std::unique_ptr<CItem>(d);
      }
      case 6: {
        auto* fyi = new CFyiItem;
        fyi->message = "Have a look at this one";
        fyi->setAuthor(author);
        return std::unique_ptr<CItem>(fyi);
      }
      default: {
        auto* b = new CBulletinItem;
        b->subject = "Notice";
        b->text = "The office is closed on Monday.";
        return std::unique_ptr<CItem>(b);
      }
    }
  }

  // Paints the rows top to bottom; keeps (or makes) their line objects.
  int paint(bool reuse) {
    // Dropping the old lines makes resize fill the vector with null pointers, so each row is
    // painted with no line to reuse.
    if (!reuse) lines.clear();
    lines.resize(kRows);
    int y = 0;
    for (int i = 0; i < kRows; ++i) {
      // Ownership leaves the vector here because paintRow may return the given line or another
      // one. The old line is deleted only when it was replaced; deleting it regardless would leave
      // the vector with a dangling pointer.
      COutlineLine* given = lines[size_t(i)].release();
      // Row 5, a document, is the one row painted with the focus.
      COutlineLine* line = items[size_t(i)]->paintRow(&view, 12, y, i == 5 ? UINT(kPaintFocus) : 0u, given);
      if (line != given) delete given;
      lines[size_t(i)].reset(line);
    }
    return y;
  }

  CDC dc, mem;
  CBitmap bitmap;
  CBitmap* old = nullptr;
  ScreenView view;
  CUser* author = nullptr;
  std::vector<std::unique_ptr<CItem>> items;
  std::vector<std::unique_ptr<COutlineLine>> lines;
};

void BM_RepaintScreenOf40Rows(benchmark::State& state) {
  Screen screen;
  // Makes the line objects outside the timing, so that each timed pass has lines to offer for
  // reuse.
  screen.paint(false);
  int bottom = 0;
  for (auto _ : state) bottom = screen.paint(true);
  state.counters["rows"] = kRows;
  state.counters["bottom_px"] = bottom;
}
BENCHMARK(BM_RepaintScreenOf40Rows)->Unit(benchmark::kMicrosecond);

void BM_FirstPaintScreenOf40Rows(benchmark::State& state) {
  Screen screen;
  // From the second pass on, the time also covers deleting the 40 lines of the pass before.
  for (auto _ : state) benchmark::DoNotOptimize(screen.paint(false));
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_FirstPaintScreenOf40Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
