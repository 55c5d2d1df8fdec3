// Private pieces shared by the standard controls and the dialog manager.
// Only platform/ui's own sources include this.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "platform/ui/wingdi.h"

namespace tmui {

// Registers the system's control and dialog classes (once; they survive
// platformResetUi). The window manager calls it before looking a class up.
void registerSystemClasses();

// State every control keeps: its font. Each control's own state derives
// from it and lives in window extra slot 0.
struct CtlState {
  virtual ~CtlState() = default;
  HFONT font = nullptr;
};
CtlState* ctlState(HWND hwnd);
void setCtlState(HWND hwnd, CtlState* state);
// Deletes the state at WM_NCDESTROY.
void dropCtlState(HWND hwnd);

template <class T>
T* stateOf(HWND hwnd) {
  return dynamic_cast<T*>(ctlState(hwnd));
}

// The font to draw with: the control's, else the system font.
HFONT ctlFontOf(HWND hwnd);
// WM_SETFONT / WM_GETFONT on a control's state.
LRESULT ctlFontMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_COMMAND to the parent with the control's id and the code.
void notifyParent(HWND hwnd, int code);
// Asks the parent for the colours of a control; a default brush when the
// parent gives none.
HBRUSH ctlColor(HWND hwnd, HDC dc, UINT ctlColorMsg);
// Text height of a font (tmHeight) and its average width.
int fontHeight(HFONT font);
// Draws a 3-D push frame (raised, or sunken when pushed) filled with the
// button face, with a black frame around for the default button.
void drawPushFrame(HDC dc, RECT r, bool pushed, bool isDefault);

// The scroll bar's parts, for the control and the windows' own bars.
enum ScrollPart { kSbNone, kSbLineUp, kSbPageUp, kSbThumb, kSbPageDown, kSbLineDown };
struct ScrollGeometry {
  int arrow, trackStart, trackEnd, thumbStart, thumbLen;
};
ScrollGeometry scrollGeometry(int length, int thickness, int minPos, int maxPos, UINT page, int pos);
ScrollPart scrollPartAt(const ScrollGeometry& g, int along);
// The position the thumb's leading edge at 'along' stands for.
int scrollPosFromThumb(const ScrollGeometry& g, int along, int minPos, int maxPos, UINT page);
void drawScrollBarControl(HDC dc, RECT r, bool vertical, int minPos, int maxPos, UINT page, int pos,
                          bool disabled, int pressedPart);
// A click on a window's own scroll bar (WM_NCLBUTTONDOWN with HTVSCROLL or
// HTHSCROLL): sends WM_VSCROLL/WM_HSCROLL as the part says and tracks the
// thumb until the button goes up.
void trackWindowScrollBar(HWND hwnd, int hit, POINT screen);

// The list box as a combo box uses it: notifications and owner-draw
// messages go to the combo; its text matches are the combo's.
void listSetHost(HWND list, HWND combo);
// What a combo's dropped list tells the combo beyond the LBN_ codes.
constexpr WORD kListChosen = 0xFFF0;  // the mouse went up on an item
constexpr WORD kListCancel = 0xFFF1;  // a click outside the list

// Dialogs made from a table (the message box and the common dialogs build
// theirs at run time), and a modal run of one: the owner disabled (or
// every visible top-level window), the hook asked, the dialog destroyed.
// answer null presses the control with the answer's id.
HWND makeDialogFromTable(HINSTANCE inst, const DLGTABLE* t, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR runModalDialog(HWND dialog, HWND owner, const PlatformModalRequest& request,
                       void (*answer)(HWND, int, void*), void* context, bool disableAll);
// Dialogs: the dialog that the window is (or null).
bool isDialogWindow(HWND hwnd);
// The default push button's id of a dialog (DM_GETDEFID's, IDOK when none).
int dialogDefId(HWND dialog);
// The text of the mnemonic: the character after a single '&', or 0.
unsigned char mnemonicOf(const std::string& text);

}  // namespace tmui
