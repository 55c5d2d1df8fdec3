// Message boxes: the error box that every window reports through, and the
// program's own self-sizing box for questions. Tests answer every box
// through one hook.
#pragma once

#include "platform/ui/dialog.h"  // the MB_ and ID answer values
#include "platform/ui/winuser.h"

// String ids of the boxes' texts.
constexpr UINT kProductNameId = 28;    // "Tesmarin"
constexpr UINT kAppTitleId = 57344;    // the application's name
constexpr UINT kButtonCaptionBase = 8478;  // caption of button id n: 8478 + n

// Shows text in the system box with the stop icon and OK, owned by the
// parent or by the nearest framed window from the focus upwards; the caption
// is string captionId, or the application's name when it is 0. messageId is
// the caller's reference only.
void showMessageBox(LPCSTR text, int messageId, int captionId, HWND parent);
void showMessageById(int messageId, int captionId, HWND parent);

// The program's own box. text and caption are strings or string ids
// (MAKEINTRESOURCE); button texts likewise. While the box shows its window
// is kept in *boxWindow. Returns the id of the button that closed it, or -1
// when the box could not be made.
int ownMessageBox(HWND parent, LPCSTR text, LPCSTR caption, UINT type, const LPCSTR* buttonTexts,
                  const UINT* buttonIds, UINT iconId, HWND* boxWindow);

// A question about something that may end while it is asked (transfers
// under way): the system box, withdrawn once holds(context) no longer
// says so, for nothing is left to ask about. The button pressed, or 0 when
// the box was withdrawn (or holds said no before it was asked); the caller
// then asks what fits now, if anything.
int askWhileHolds(HWND owner, LPCSTR text, LPCSTR caption, UINT type, BOOL (*holds)(void* context), void* context);
// The same through the program's own box (text and caption strings or ids).
int askOwnWhileHolds(HWND owner, LPCSTR text, LPCSTR caption, UINT type, BOOL (*holds)(void* context),
                     void* context);

// The window that owns a box when no parent is given: from the focus
// window up to the first with a caption frame (WS_BORDER or WS_DLGFRAME);
// fallback when nothing has the focus.
HWND boxOwnerFromFocus(HWND fallback);

// --- for tests and for the dialog layer -------------------------------------------
enum MessageBoxKind {
  kSystemBox = 0,  // the system message box
  kOwnBox = 1,     // the program's own box
};
struct MessageBoxRequest {
  MessageBoxKind kind;
  HWND owner;
  const char* text;     // resolved from the string table
  const char* caption;  // resolved; empty when none
  UINT type;
};
// Answers the boxes in place of showing them: returns the button id.
// Without a handler the real boxes show (and the platform's modal hook
// answers them in tests).
typedef int (*MessageBoxHandler)(const MessageBoxRequest& request, void* context);
void setMessageBoxHandler(MessageBoxHandler handler, void* context);
