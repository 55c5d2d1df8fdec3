// Row numbers for the scroll bar walk back through the list's rows, and a
// row whose neighbour still names rows on the server waits for them. The
// Dorvel window may close during that wait, deleting the list and its
// source: the walk ends there and nothing of the list is touched again.
#include <gtest/gtest.h>

#include "platform/ui/modalhook.h"
#include "shell/messagebox.h"
#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200;

TEST_F(MessageListTest, AListThatGoesWhileItsRowNumberWaitsIsLeftAlone) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201, 202, 203});
  section->childCount = 3;
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203}));
  struct Case {
    const char* what;
    bool throughTheThumb;
  } cases[] = {{"the row number asked", false}, {"the thumb placed for the first row", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!list) {
      list = new CMessageList;
      CRect r(0, 0, kWidth, kHeight);
      ASSERT_TRUE(list->Create(nullptr, "list", WS_CHILD | WS_VISIBLE, r, &host, CMessageList::kChildId));
      list->setSession(session);
      list->resetToRoot(section);
      pump();
    }
    // The server names rows between the first subject and the second.
    auto* ids = new CDWordArray;
    ids->Add(210);
    subs[0]->setPendingList(ids);
    int asked = 0;
    answer = [&](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != 2) return {};
      ++asked;
      // The window closes meanwhile, and the list with it.
      delete list;
      list = nullptr;
      return {tmtest::reply(r.jobId, Out().w(0x0100).bytes())};
    };
    CMessageList* gone = list;
    if (c.throughTheThumb)
      gone->updateScrollPos(subs[1], 0);
    else
      EXPECT_LT(gone->rowOfItem(subs[1]), 0) << "no row number from a list that went";
    EXPECT_EQ(asked, 1) << "the walk asked for the rows it waited for";
    EXPECT_EQ(list, nullptr);
    answer = nullptr;
    pump();
  }
}

// A window that deletes its list when it goes, as the Dorvel window does.
class CListHolder : public CWnd {
 public:
  CMessageList* list = nullptr;
  static int deleted;

 protected:
  void PostNcDestroy() override {
    ++deleted;
    delete list;
    delete this;
  }
};
int CListHolder::deleted = 0;

// The wait's "Server is not responding" question, under which the window
// goes (a close clicked just before, carried out by its timer in the
// question's loop); the user goes on waiting.
struct Question {
  HWND window = nullptr;
  int asked = 0;
  static int closeAndWaitOn(const PlatformModalRequest&, void* context) {
    auto* q = static_cast<Question*>(context);
    ++q->asked;
    if (q->window && ::IsWindow(q->window)) ::DestroyWindow(q->window);
    return IDNO;
  }
};

TEST_F(MessageListTest, AWindowThatGoesUnderAHandlersRowWaitOutlivesTheHandlerAndEndsTheWait) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201, 202, 203});
  section->childCount = 3;
  // The rows never come; time passes inside the wait until it asks (past
  // the question's own spacing, which grows with each time it is asked).
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 2) PostMessageA(spy.hwnd, WM_APP + 1, 20 * requestTimeoutMs, 0);
    return {};
  };
  setMessageBoxHandler(nullptr, nullptr);
  Question question;
  platformSetModalHandler(Question::closeAndWaitOn, &question);
  // The rows the server named lie between subjects 0 and 1.
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wParam;
    int focusRow;
    int topRow;  // the subject shown first
  } cases[] = {
      {"Down past them", WM_KEYDOWN, VK_DOWN, 0, 0},
      {"Up past them", WM_KEYDOWN, VK_UP, 1, 0},
      {"the scroll bar's up arrow with them above the top", WM_VSCROLL, SB_LINEUP, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* holder = new CListHolder;
    ASSERT_TRUE(holder->CreateEx(0, nullptr, "holder", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kWidth + 40, 400, nullptr,
                                 nullptr));
    CMessageList* own = holder->list = new CMessageList;
    ASSERT_TRUE(own->Create(nullptr, "list", WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), holder,
                            CMessageList::kChildId));
    own->setSession(session);
    own->resetToRoot(section);
    pump();
    ASSERT_EQ(lineIdsOf(own), (std::vector<DWORD>{201, 202, 203}));
    if (c.topRow) {
      own->scrollToTop(subs[size_t(c.topRow)], 0);
      pump();
    }
    own->setFocusLine(subs[size_t(c.focusRow)], c.focusRow - c.topRow, FALSE);
    if (!subs[0]->getPendingList()) {
      auto* ids = new CDWordArray;
      ids->Add(210);
      subs[0]->setPendingList(ids);
    }
    const HWND holderWindow = holder->m_hWnd;
    question = Question{holderWindow, 0};
    CListHolder::deleted = 0;
    const size_t cancels = requestsOf(CJob::kJobError).size();
    const HWND listWindow = own->m_hWnd;
    ::SendMessageA(listWindow, c.msg, c.wParam, 0);
    EXPECT_EQ(question.asked, 1) << "the handler waited for the rows and asked";
    EXPECT_FALSE(::IsWindow(listWindow));
    EXPECT_EQ(CListHolder::deleted, 1) << "the window's objects went once the handler returned";
    EXPECT_EQ(requestsOf(CJob::kJobError).size(), cancels + 1) << "the wait ended with the window, its fetch cancelled";
    EXPECT_FALSE(session->isClosing());
    if (::IsWindow(holderWindow)) ::DestroyWindow(holderWindow);
    pump();
  }
  platformSetModalHandler(nullptr, nullptr);
  answer = nullptr;
}

}  // namespace
