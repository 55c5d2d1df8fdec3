// A message list in a host window over a session whose connection talks to
// the loop-back server. Tests build a section's tree in the session's store
// by hand (links the server would have sent) and script the server for the
// requests the list makes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discuss/messagelist.h"
#include "items/direntry.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"
#include "items/sectionitem.h"
#include "items/textstyle.h"
#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "protocol/requests.h"
#include "protocol/results.h"
#include "protocol/retrievaljobs.h"
#include "tests/protocol/loopserver.h"

namespace listtest {

using tmtest::Bytes;
using tmtest::Out;
using tmtest::Request;

constexpr time_t kPosted = 0x30000000;

// A reply record of a stream (anonymous author), with its stream flags.
inline Bytes replyRecord(WORD flags, DWORD id, DWORD parent, LPCSTR text) {
  return Out().w(flags).b(11).l(id).l(parent).t(kPosted).l(1).b(0).b(0).s(text).s(text).bytes();
}

// Runs the function inside the next nested loop that takes the queue's
// messages: a menu's, for instance, once the function is armed and then
// the helper's message posted.
inline std::function<void()> inLoop;
inline LRESULT CALLBACK inLoopProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER && inLoop) {
    std::function<void()> f = std::move(inLoop);
    inLoop = nullptr;
    f();
    return 0;
  }
  return DefWindowProcA(h, msg, w, l);
}

inline HWND inLoopWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = inLoopProc;
  wc.lpszClassName = "listInLoop";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "listInLoop", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

class MessageListTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 500, kHeight = 240;

  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    initTextStyles();
    server = std::make_unique<tmtest::LoopServer>();
    conn = new CClientConnection(server->session(), "server");
    server->connection = conn;
    session = new CClientSession(conn, nullptr);
    spy.open();
    setMessageBoxHandler(tmtest::Boxes::answer, &boxes);
    server->respond = [this](const Request& r) -> std::vector<Bytes> { return answer ? answer(r) : std::vector<Bytes>{}; };
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kWidth + 40, 600, nullptr,
                              nullptr));
    list = new CMessageList;
    CRect r(0, 0, kWidth, kHeight);
    ASSERT_TRUE(list->Create(nullptr, "list", WS_CHILD | WS_VISIBLE, r, &host, CMessageList::kChildId));
    list->setSession(session);
  }
  void TearDown() override {
    // A test's answers may use its own locals: what the list's end sends
    // (the cancels of the rows it asked for) gets none.
    answer = nullptr;
    // Deleted with its window, as the Dorvel window deletes it.
    delete list;
    host.DestroyWindow();
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
    server.reset();
    releaseRowPainting();
  }

  // The rows' fonts, as the program sets them up at start.
  static void initTextStyles() {
    LOGFONT lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    strcpy(lf.lfFaceName, "MS Sans Serif");
    initPostTextStyle(lf);
    lf.lfHeight = -11;
    initLinkTextStyle(lf);
  }

  // The Dorvel's top section, with its postbox below it.
  CSectionItem* topSection(DWORD id, WORD rights = CSectionItem::kRightRead | CSectionItem::kRightPost) {
    auto* s = new CSectionItem;
    s->setId(id);
    s->name = "Top";
    s->rights = rights;
    session->linkRootItem(s);
    s->setNextSibling(linkCode(kLinkNone));
    s->setFirstChild(linkCode(kLinkNone));
    return s;
  }
  // A section after another one (or first below a postbox-less parent).
  CSectionItem* sectionAfter(CItem* prev, DWORD id, WORD rights = CSectionItem::kRightRead) {
    auto* s = new CSectionItem;
    s->setId(id);
    s->rights = rights;
    session->linkNextSibling(prev, s);
    s->setNextSibling(linkCode(kLinkNone));
    s->setFirstChild(linkCode(kLinkNone));
    return s;
  }
  CDirEntry* postbox(CSectionItem* section) {
    auto* box = new CDirEntry;
    box->setId(section->getId() + 1);
    session->linkFirstChild(section, box);
    box->setFirstChild(linkCode(kLinkNone));
    // Subsections follow the postbox.
    box->setNextSibling(linkCode(kLinkNone));
    return box;
  }
  // Subjects with the ids given, below the postbox; their children and
  // the chain's end are known (none) unless a test changes the links.
  std::vector<CSubjectItem*> subjects(CDirEntry* box, std::vector<DWORD> ids) {
    std::vector<CSubjectItem*> made;
    CItem* prev = nullptr;
    for (DWORD id : ids) {
      auto* s = new CSubjectItem;
      s->setId(id);
      s->subject = ("Subject " + std::to_string(id)).c_str();
      if (prev)
        session->linkNextSibling(prev, s);
      else
        session->linkFirstChild(box, s);
      s->setFirstChild(linkCode(kLinkNone));
      s->setNextSibling(linkCode(kLinkNone));
      s->computeLevel();
      made.push_back(s);
      prev = s;
    }
    return made;
  }
  // Replies below a subject, one after the other.
  std::vector<CReplyItem*> replies(CItem* parent, DWORD firstId, int count) {
    std::vector<CReplyItem*> made;
    CItem* prev = nullptr;
    for (int i = 0; i < count; ++i) {
      auto* r = new CReplyItem;
      r->setId(firstId + DWORD(i));
      r->subject = "Re";
      if (prev)
        session->linkNextSibling(prev, r);
      else
        session->linkFirstChild(parent, r);
      r->setFirstChild(linkCode(kLinkNone));
      r->setNextSibling(linkCode(kLinkNone));
      r->computeLevel();
      made.push_back(r);
      prev = r;
    }
    return made;
  }

  int pump() {
    MSG m;
    int n = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && n < 100000) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
      ++n;
    }
    return n;
  }
  // Time passes for timers and for the session's silence alike.
  void later(DWORD ms) {
    platformShiftTickCount(ms);
    platformAdvanceClock(ms);
    pump();
  }
  // The ids of the lines on screen, top to bottom.
  std::vector<DWORD> lineIds() const { return lineIdsOf(list); }
  static std::vector<DWORD> lineIdsOf(const COutlineView* view) {
    std::vector<DWORD> ids;
    for (int i = 0; i < view->lines().count(); ++i) ids.push_back(view->lines().at(i)->item->getId());
    return ids;
  }
  std::vector<Request> requestsOf(int opcode) const {
    std::vector<Request> found;
    for (const Request& r : server->requests)
      if (r.opcode == opcode) found.push_back(r);
    return found;
  }
  // The right end of what is drawn in the band of rows y0..y1 from x = 0,
  // on a window-coloured background; -1 when nothing is.
  int inkRight(int y0, int y1) {
    const COLORREF bg = platformWindowPixel(list->m_hWnd, kWidth - 30, kHeight - 3);
    int right = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kWidth - 30; ++x)
        if (platformWindowPixel(list->m_hWnd, x, y) != bg) right = std::max(right, x);
    return right;
  }

  std::unique_ptr<tmtest::LoopServer> server;
  CClientConnection* conn = nullptr;
  CClientSession* session = nullptr;
  tmtest::MainFrameSpy spy;
  tmtest::Boxes boxes;
  std::function<std::vector<Bytes>(const Request&)> answer;
  CWnd host;
  CMessageList* list = nullptr;
};

}  // namespace listtest
