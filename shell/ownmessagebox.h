// The program's own message box: a dialog that sizes itself to its text
// and makes its own buttons. ownMessageBox (shell/messagebox.h) runs it.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "shell/dialog3d.h"

constexpr UINT kOwnBoxTemplateId = 8101;
constexpr int kOwnBoxTextId = 8104;
constexpr int kOwnBoxIconId = 8105;
constexpr int kOwnBoxMaxButtons = 5;

class COwnMessageBox : public CDialog3D {
 public:
  // text, caption and button texts are strings or string ids
  // (MAKEINTRESOURCE), resolved here. buttonTexts and buttonIds, when
  // given, are read up to the first entry with a zero id or text, five at
  // most. While the box shows, *boxWindow holds its window.
  COwnMessageBox(CWnd* parent, LPCSTR text, LPCSTR caption, UINT type, const LPCSTR* buttonTexts,
                 const UINT* buttonIds, UINT iconId, HWND* boxWindow);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // The buttons as made, in order (for the layout and for tests).
  const std::vector<HWND>& buttons() const { return m_buttons; }

 protected:
  void layout(HDC measure);
  void makeButtons(HDC measure, HFONT font);
  void setIcon();

  CString m_text;
  CString m_caption;
  UINT m_type;
  std::vector<CString> m_buttonTexts;  // empty: the standard set of the type
  std::vector<UINT> m_buttonIds;
  UINT m_iconId;
  HWND* m_boxWindow;
  int m_lineHeight = 0;
  int m_margin = 0;
  int m_textWidth = 0;
  int m_textHeight = 0;
  int m_captionWidth = 0;
  BOOL m_hasIcon;
  BOOL m_hasCancel = FALSE;
  std::vector<HWND> m_buttons;
};
