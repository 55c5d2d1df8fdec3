// The web view on a display: a frame with one HTML view loads the form page
// of the recorder (its address on the command line) over HTTP and, once the
// page is laid out, prints where each form field is on the screen
// ("FIELD <index> <kind> <x> <y> <w> <h>"), where its first link and its
// rule are ("LINK <x> <y> <w> <h>", "RULE <x> <top> <w>") and "READY". When the file
// "back" appears in its home folder it goes back to the form page (from the
// cache), prints the fields again and "AGAIN".
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "internet/winsockiface.h"
#include "platform/base/kernel.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "webdoc/formfields.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"
#include "webdoc/websinks.h"

namespace {

InternetDoc* doc = nullptr;
HTMLView* view = nullptr;
CFrameWnd* frame = nullptr;

int answerModal(const PlatformModalRequest& request, void*) {
  printf("UNEXPECTED %s: %s\n", request.name ? request.name : "?", request.text ? request.text : "");
  fflush(stdout);
  return request.buttonCount > 0 ? request.buttons[0] : IDCANCEL;
}

void printMarks() {
  int y = 4;
  CPoint scroll = view->GetScrollPosition();
  bool linkDone = false;
  for (const auto& line : *view->lines()) {
    for (const auto& item : line->items) {
      POINT p{item->x - scroll.x, y + line->rise - item->rise - scroll.y};
      ::ClientToScreen(view->m_hWnd, &p);
      if (item->element->getKind() == kindText && item->element->anchor() && !linkDone) {
        printf("LINK %ld %ld %d %d\n", long(p.x), long(p.y), item->width, item->height);
        linkDone = true;
      } else if (item->element->getKind() == kindRule) {
        POINT left{8 - scroll.x, 0};
        ::ClientToScreen(view->m_hWnd, &left);
        printf("RULE %ld %ld %d\n", long(left.x), long(p.y), item->width);
      }
    }
    y += line->extent();
  }
}

bool printFields() {
  if (!view->lines()) return false;
  int index = 0;
  for (const auto& line : *view->lines()) {
    for (const auto& item : line->items) {
      auto* field = dynamic_cast<FormFieldItem*>(item.get());
      if (!field || !field->control() || !field->control()->m_hWnd) continue;
      CRect r;
      field->control()->GetWindowRect(&r);
      printf("FIELD %d %d %ld %ld %ld %ld\n", index++, field->kind(), long(r.left), long(r.top), long(r.Width()),
             long(r.Height()));
    }
  }
  return index > 0;
}

class DemoApp : public CWinApp {
 public:
  BOOL OnIdle(LONG count) override {
    static int stage = 0;
    CWinApp::OnIdle(count);
    std::string home = getenv("TESMARIN_HOME") ? getenv("TESMARIN_HOME") : ".";
    if (stage == 0 && doc->page() && !doc->isBusy() && doc->requests().empty()) {
      view->Invalidate();
      view->UpdateWindow();
      platformFlushDisplay();
      if (printFields()) {
        printMarks();
        printf("READY\n");
        fflush(stdout);
        stage = 1;
      }
    } else if (stage == 1 && access((home + "/back").c_str(), F_OK) == 0) {
      stage = 2;
      doc->goBack();
    } else if (stage == 2 && doc->page() && !doc->isBusy()) {
      view->Invalidate();
      view->UpdateWindow();
      platformFlushDisplay();
      if (printFields()) {
        printf("AGAIN\n");
        fflush(stdout);
        stage = 3;
      }
    }
    return stage < 3 || count < 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: webform_demo URL (with a display)\n");
    return 2;
  }
  platformSetModalHandler(answerModal, nullptr);
  DemoApp app;
  installWebContentSinks();
  frame = new CFrameWnd;
  if (!frame->Create(nullptr, "Web", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 520))) return 1;
  app.m_pMainWnd = frame;
  doc = new InternetDoc;
  doc->m_bAutoDelete = FALSE;
  view = new HTMLView;
  doc->AddView(view);
  CRect client;
  frame->GetClientRect(&client);
  if (!view->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, client, frame, 0xE900)) return 1;
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  doc->followLink(argv[1], TRUE);
  return app.Run();
}
