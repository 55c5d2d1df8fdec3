#include "shell/messagebox.h"

#include <map>

#include "platform/mfc/cstring.h"
#include "platform/mfc/dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/heldboxes.h"
#include "shell/ownmessagebox.h"
#include "shell/strings.h"

namespace {
MessageBoxHandler boxHandler = nullptr;
void* boxContext = nullptr;

const ULONG_PTR kFramedStyle = WS_BORDER | WS_DLGFRAME;

// A string, or the text of a string id given as MAKEINTRESOURCE.
CString resolve(LPCSTR textOrId) {
  CString s;
  if (!textOrId) return s;
  if (IS_INTRESOURCE(textOrId)) {
    s.LoadString(UINT(reinterpret_cast<ULONG_PTR>(textOrId)));
    return s;
  }
  return CString(textOrId);
}

int ask(MessageBoxKind kind, HWND owner, const CString& text, const CString& caption, UINT type) {
  if (platformOnFiber()) {
    // Work done for an automation client asks nobody: as the box would
    // answer when nobody can be asked.
    int count = 0;
    const int* buttons = platformMessageBoxButtons(type, &count);
    return platformNobodysAnswer(buttons, count);
  }
  MessageBoxRequest request{kind, owner, text, caption, type};
  return boxHandler(request, boxContext);
}
// A box asked by askWhileHolds: made inside MessageBoxA, caught as it is
// made, and looked at a few times a second while its loop runs.
struct HeldQuestion {
  BOOL (*holds)(void*);
  void* context;
  HWND box = nullptr;
};
HeldQuestion* questionBeingMade = nullptr;
std::map<UINT_PTR, HeldQuestion*> heldQuestions;

LRESULT catchQuestionBox(int code, WPARAM wParam, LPARAM lParam) {
  // The first window made is the box itself; its controls follow.
  if (code == HCBT_CREATEWND && questionBeingMade && !questionBeingMade->box) {
    auto* made = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
    if (made && made->lpcs && !(made->lpcs->style & WS_CHILD)) questionBeingMade->box = reinterpret_cast<HWND>(wParam);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void lookAtQuestion(HWND, UINT, UINT_PTR timer, DWORD) {
  auto at = heldQuestions.find(timer);
  if (at == heldQuestions.end()) {
    KillTimer(nullptr, timer);
    return;
  }
  HeldQuestion* q = at->second;
  if (!q->box || !IsWindow(q->box) || q->holds(q->context)) return;
  heldQuestions.erase(at);
  KillTimer(nullptr, timer);
  // The program's own box ends through its dialog object.
  if (auto* own = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(q->box)))
    own->EndDialog(0);
  else
    EndDialog(q->box, 0);
}

// Asks through ask (the system box or the program's own), looking at the
// question while it is up and withdrawing it once holds says its reason
// went; 0 then, and 0 without asking when the reason went already.
template <class Ask>
int askHeld(BOOL (*holds)(void*), void* context, Ask ask) {
  if (!holds(context)) return 0;
  HeldQuestion question{holds, context};
  HeldQuestion* outer = questionBeingMade;
  questionBeingMade = &question;
  HHOOK hook = SetWindowsHookExA(WH_CBT, catchQuestionBox, nullptr, 0);
  const UINT_PTR timer = SetTimer(nullptr, 0, 200, lookAtQuestion);
  if (timer) heldQuestions[timer] = &question;
  const int answer = ask();
  if (timer && heldQuestions.erase(timer)) KillTimer(nullptr, timer);
  if (hook) UnhookWindowsHookEx(hook);
  questionBeingMade = outer;
  return answer;
}
}  // namespace

int askWhileHolds(HWND owner, LPCSTR text, LPCSTR caption, UINT type, BOOL (*holds)(void* context), void* context) {
  return askHeld(holds, context, [&] { return MessageBoxA(owner, text, caption, type); });
}

int askOwnWhileHolds(HWND owner, LPCSTR text, LPCSTR caption, UINT type, BOOL (*holds)(void* context),
                     void* context) {
  return askHeld(holds, context,
                 [&] { return ownMessageBox(owner, text, caption, type, nullptr, nullptr, 0, nullptr); });
}

void setMessageBoxHandler(MessageBoxHandler handler, void* context) {
  boxHandler = handler;
  boxContext = context;
}

HWND boxOwnerFromFocus(HWND fallback) {
  HWND h = GetFocus();
  if (!h) return fallback;
  while (h && !(ULONG_PTR(GetWindowLongPtrA(h, GWL_STYLE)) & kFramedStyle)) h = GetParent(h);
  return h;
}

void showMessageBox(LPCSTR text, int messageId, int captionId, HWND parent) {
  addShellStrings();
  HWND owner = parent ? parent : boxOwnerFromFocus(nullptr);
  CString caption;
  caption.LoadString(captionId ? UINT(captionId) : kAppTitleId);
  if (boxHandler)
    ask(kSystemBox, owner, CString(text ? text : ""), caption, MB_ICONHAND);
  else
    MessageBoxA(owner, text ? text : "", caption, MB_ICONHAND);
}

void showMessageById(int messageId, int captionId, HWND parent) {
  addShellStrings();
  CString text;
  text.LoadString(UINT(messageId));
  showMessageBox(text, messageId, captionId, parent);
}

int ownMessageBox(HWND parent, LPCSTR text, LPCSTR caption, UINT type, const LPCSTR* buttonTexts,
                  const UINT* buttonIds, UINT iconId, HWND* boxWindow) {
  addShellStrings();
  // System-modal stop and exclamation boxes go to the system box unchanged.
  if ((type & MB_SYSTEMMODAL) && (type & 0x10)) {
    if (boxHandler) return ask(kSystemBox, parent, resolve(text), resolve(caption), type);
    return MessageBoxA(parent, resolve(text), resolve(caption), type);
  }
  int answer;
  if (boxHandler) {
    CString body = resolve(text);
    // An empty text never shows a box.
    if (body.IsEmpty()) return IDCANCEL;
    answer = ask(kOwnBox, parent, body, resolve(caption), type);
  } else {
    CWnd* owner = parent && IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr;
    COwnMessageBox box(owner, text, caption, type, buttonTexts, buttonIds, iconId, boxWindow);
    CQuestionUp asking;
    answer = int(box.DoModal());
  }
  // The window is gone: leave no stale handle behind.
  if (boxWindow) *boxWindow = nullptr;
  return answer;
}
