/*
 * Joins the search and Track code to the main frame and the dialogs by handing over callbacks,
 * which run later, when that code calls them. The callbacks capture nothing and look up the frame
 * or the session table at each call, so those that need the frame do nothing, or answer FALSE,
 * while there is none.
 */
#include "app/trackwiring.h"

#include "admin/personalinfodlg.h"
#include "admin/selectuserdlg.h"
#include "app/mainframe.h"
#include "discuss/fileviewer.h"
#include "discuss/hitframes.h"
#include "discuss/searchpane.h"
#include "platform/mfc/winapp.h"
#include "protocol/search.h"
#include "protocol/clientsession.h"
#include "protocol/tracklist.h"
#include "shell/sessiontable.h"
#include "shell/webmarks.h"

namespace {

// The toolbar part is skipped when there is no bar or no Track button on it; the window's icon is
// still set.
void showActivity(int image, int iconId) {
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  if (CToolBar* bar = frame->toolBar()) {
    const int index = bar->CommandToIndex(ID_VIEW_TRACK);
    if (index >= 0) {
      UINT id, style;
      int old;
      bar->GetButtonInfo(index, id, style, old);
      // An unchanged picture causes no repaint. The id and style just read go back as they were,
      // so only the image changes.
      if (old != image) {
        bar->SetButtonInfo(index, id, style, image);
        bar->Invalidate(TRUE);
      }
    }
  }
  HICON icon = ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(iconId));
  // The icon is set on the window class, so it reaches other windows of that class too. If loading
  // fails, the old icon stays.
  if (icon) ::SetClassLongPtrA(frame->m_hWnd, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
}

// A page marked in any window shows at once in every session's Track list.
void fileWebMarkEverywhere(LPCSTR text) {
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (auto* session = dynamic_cast<CClientSession*>(sessionTable.slot(i)))
      if (CTrackList* list = CTrackList::find(session); list && list->webMarksFiled()) list->addWebMark(text, TRUE);
}

}  // namespace

void wireTrackAndSearch() {
  setWebMarkListener(fileWebMarkEverywhere);
  setSearchWindowOpener(searchTargetOf);
  // A file viewed from a search hit shows the words of the last search.
  setViewerSearchTextProc([] { return lastSearchText; });
  // Posted by picks its authors with Select User; a user row of a hit list
  // opens that user's Personal Information.
  setSelectAuthorsProc([](CWnd* owner, CClientSession* session, CObArray* entries) {
    CSelectUserDlg dialog(owner, session, entries);
    return BOOL(dialog.DoModal() == IDOK);
  });
  setHitUserInfoProc([](CWnd* owner, CClientSession* session, CUser* user) {
    CPersonalInfoDlg dialog(owner, session);
    dialog.setUser(user);
    dialog.DoModal();
  });
  TrackUiHooks track;
  track.showActivity = showActivity;
  track.mainWindowIconic = [] {
    CMainFrame* frame = mainFrame();
    return BOOL(frame && frame->m_hWnd && frame->IsIconic());
  };
  track.flashMainWindow = [] {
    if (CMainFrame* frame = mainFrame())
      if (frame->m_hWnd) ::FlashWindow(frame->m_hWnd, TRUE);
  };
  track.statusText = [](const CString& text) {
    if (CMainFrame* frame = mainFrame()) frame->setStatusText(text, TRUE);
  };
  setTrackUiHooks(track);
  // The setter replaces the whole set, so a copy of the current hooks is changed in one field and
  // put back; starting from an empty set would drop the hooks installed earlier.
  MainFrameHooks frame = mainFrameHooks();
  frame.isSearchWindow = [](CWnd* child) { return BOOL(dynamic_cast<CSearchFrame*>(child) != nullptr); };
  setMainFrameHooks(frame);
}
