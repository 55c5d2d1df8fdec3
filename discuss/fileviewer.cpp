/*
 * Shows files in a third-party view kit's window, either inside an MDI child frame or in a small
 * standalone quick view. Opening a file makes the frame, creates the kit window in it, records the
 * file in the pane, sends the view request and shows the frame if that succeeds. A short timer
 * then subclasses the kit's drawing window as the pane, which adds the context menu and Find. The
 * kit reports back by messages: text chunks get search words highlighted, and requests for a
 * further file open another frame. All document frames share one menu, into which the active frame
 * puts the kit's own popup.
 */
#include "discuss/fileviewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/base/fsname.h"
#include "discuss/hitmatcher.h"
#include "internet/internetconfig.h"
#include "items/filecache.h"
#include "items/localfiles.h"
#include "items/openwith.h"
#include "platform/base/kernel.h"
#include "platform/mfc/commdlg.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "platform/ui/menu.h"
#include "platform/viewer/viewkit.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "protocol/launchwatch.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/winhelpers.h"

namespace {

// Commands of the viewer's menus and of the pane's menu.
enum : UINT {
  kCmdOpen = 61222,
  kCmdSaveAs = 57604,
  kCmdPrint = 57607,
  kCmdFind = 61274,
  kCmdCopy = 61276,
  kCmdSelectAll = 32815,
  kCmdFrameClose = 61242,
  kCmdPaneClose = 61272,
  kCmdPanePrint = 61268,
  kCmdPaneSaveAs = 61266,
  kCmdLaunch = 61278,
  kCmdNextMatch = 61262,
  kCmdPrevMatch = 61291,
};
const UINT kKitWindowId = 0xE900;
// Timer id used by both viewer windows for the single delayed step in which the pane takes over
// the kit's drawing window.
const UINT_PTR kTakeOverTimer = 1;
const int kMaxPopupTitle = 15;

// The popups lie flat one after another, and MF_END closes each level. insertPopup finds its place
// by the exact text "&Edit", so a changed caption there sends it to its default position.
const MenuTemplateItem kViewerMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, kCmdOpen, "Open...\tCtrl+O"},
    {0, kCmdSaveAs, "Save As...\tCtrl+S"},
    {MF_SEPARATOR, 0, nullptr},
    {0, kCmdPrint, "Print...\tCtrl+P"},
    {0, 57606, "Print Setup..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 57601, "Open Session..."},
    {0, 32775, "Preferences..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, 57665, "Exit"},
    {MF_POPUP, 0, "&Edit"},
    {0, kCmdCopy, "Copy\tCtrl+C"},
    {0, kCmdSelectAll, "Select All\tCtrl+A"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, kCmdFind, "Find\tF3"},
    {MF_POPUP, 0, "&Window"},
    {0, 57650, "&Cascade"},
    {0, 57651, "&Tile"},
    {MF_END, 57649, "&Arrange Icons"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {0, 32770, "Contents\tF1"},
    {0, 32771, "Search..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 32807, "Quick Reference"},
    {0, 32798, "Tutorial"},
    {0, 32808, "Support Information"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, 57664, "About Tesmarin..."},
};
const ACCEL kViewerAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'A', kCmdSelectAll},
    {FVIRTKEY | FCONTROL, 'C', kCmdCopy},
    {FVIRTKEY | FCONTROL, 'S', kCmdSaveAs},
    {FVIRTKEY, VK_F3, kCmdFind},
};
// The ids 61 to 72 are the ones statusMessage returns, so the numbers here and in its table must
// change together.
const ResString kViewerStrings[] = {
    {kViewTitleString, "View "},
    {kNoViewerAskText,
     "There is no viewer for this file and the associated application is not available.  Do you want to open a "
     "text file viewer?"},
    {61, "Viewer failed to load"},
    {62, "Viewer out of memory"},
    {63, "The file is corrupt"},
    {64, "The file ID is invalid"},
    {65, "Viewer window could not initialize"},
    {66, "Viewer chunker could not initialize"},
    {67, "File open failed"},
    {68, "Unknown viewer error"},
    {69, "The file is empty"},
    {70, "The file is protected or contains protected cells."},
    {71, "The viewer could not open additional files"},
    {72, "Unexpected viewer error"},
    {kViewerEndReached, "No matches found.  End of file reached"},
    {kViewerBeginningReached, "No matches found.  Beginning of file reached"},
    {kViewerFindWrapQuestion,
     "Find has reached the end of the document. Do you want to continue from the other end?"},
};
// The resources must be registered before a menu, accelerator table or string is loaded from them,
// so each entry point that loads one calls addResources first, and the flag makes repeated calls
// harmless.
std::once_flag resourcesAdded;
void addResources() {
  std::call_once(resourcesAdded, [] {
    platformAddMenuResource(kViewerMenuId, kViewerMenu);
    platformAddAcceleratorResource(kViewerMenuId, kViewerAccelerators);
    platformAddStrings(kViewerStrings);
  });
}

// Counts living CFileViewer objects, from constructor to destructor. The shared menu is loaded at
// the step from 0 to 1 and destroyed at the step back to 0.
int viewerCount = 0;
HMENU sharedMenu = nullptr;
HACCEL sharedAccelerators = nullptr;
SearchTextProc searchText = nullptr;
UINT findMessage = 0;

// The status is the index into the table, and an entry of 0 has no text of its own. Status 3 gives
// string 62, while status 4 (a 0 entry) and status 13 (past the last index, 12) both give 72.
int statusMessage(int status) {
  static const int ids[] = {0, 64, 61, 62, 0, 65, 66, 67, 68, 63, 69, 70, 71};
  return status > 0 && status < int(sizeof ids / sizeof ids[0]) && ids[status] ? ids[status] : 72;
}

// The request lives on the stack and points at the caller's path, so it has to be sent, not
// posted: both must stay valid until the kit has answered.
LRESULT viewRequest(HWND kit, LPCSTR path, DWORD override) {
  SCCVWVIEWFILE request{};
  request.dwSize = sizeof request;
  request.dwSpecType = 2;
  request.pSpec = path;
  request.dwViewAs = override;
  return ::SendMessageA(kit, SCCVW_VIEWFILE, 0, reinterpret_cast<LPARAM>(&request));
}

// Both option blocks point at local values, so these too must be sent synchronously. Callers set
// the options before they send a view request.
void setOptions(HWND kit) {
  const DWORD one = 1, flags = 385;
  SCCVWOPTION option{sizeof(SCCVWOPTION), 0x52A32, 2, &one};
  ::SendMessageA(kit, SCCVW_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
  option.dwId = 0x52A31;
  option.pData = &flags;
  ::SendMessageA(kit, SCCVW_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
}

// The third child window of the kit, the one that draws.
HWND displayOf(HWND kit) {
  HWND first = ::GetWindow(kit, GW_CHILD);
  HWND second = first ? ::GetWindow(first, GW_HWNDNEXT) : nullptr;
  return second ? ::GetWindow(second, GW_HWNDNEXT) : nullptr;
}

// Returns null when the kit can't be loaded or its window can't be made. The size is a placeholder
// until the parent fits the kit to its client area.
HWND createKit(HWND parent, int size) {
  if (!loadViewerKit()) return nullptr;
  return ::CreateWindowExA(0, SCCVIEWER_CLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, size, size, parent,
                           reinterpret_cast<HMENU>(UINT_PTR(kKitWindowId)), AfxGetInstanceHandle(), nullptr);
}

CString saveName(const CString& displayName) { return makeSafeFileName(displayName); }

// Save As of the viewer: a copy of the shown file at the chosen path.
void saveCopy(CWnd* owner, const CViewerPane& pane) {
  // If string 124 is missing, a plain caption stands in for it. The appended pattern completes the
  // dialog's filter, for example "All Files (*.*)|*.*||".
  CString filter;
  filter.LoadString(124);
  if (filter.IsEmpty()) filter = "All Files (*.*)";
  filter += "|*.*||";
  CFileDialog dialog(FALSE, nullptr, saveName(pane.displayName()), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter,
                     owner);
  if (dialog.DoModal() != IDOK) return;
  copyFileToCache(pane.path(), dialog.GetPathName());
}

// The file's program; from the File menu a file not found also asks.
void launchApplication(HWND owner, const CViewerPane& pane, BOOL fromMenu) {
  // With the file gone, the Launch command does nothing, while Open from the File menu offers a
  // choice of program.
  struct stat st;
  if (fsStat(pane.path(), &st) != 0) {
    if (fromMenu) askProgramAndRun(owner, pane.path(), pane.displayName(), nullptr);
    return;
  }
  openWithAssociatedApp(pane.path(), pane.displayName(), owner, nullptr);
}

}  // namespace

// While no procedure is set, OnTextChunk works with an empty query and marks nothing.
void setViewerSearchTextProc(SearchTextProc proc) { searchText = proc; }
int openViewerCount() { return viewerCount; }

BOOL loadViewerKit() {
  addResources();
  // The pane's message map reads findMessage by address, so the id must be registered before a
  // Find dialog can send its notices. Registering here, ahead of any kit window, ensures that.
  if (!findMessage) findMessage = ::RegisterWindowMessageA(FINDMSGSTRINGA);
  return sccLoadViewKit();
}

// Names over 40 characters are cut to exactly 40: 19 from the start, three dots and 18 from the
// end, so the extension normally stays visible. A null name gives the bare prefix, which
// OnViewThisFile uses.
CString viewerTitle(LPCSTR displayName) {
  addResources();
  CString title, name = displayName ? displayName : "";
  title.LoadString(kViewTitleString);
  if (name.GetLength() > 40) name = name.Left(19) + "..." + name.Right(18);
  return title + name;
}

BOOL hasProgramExtension(LPCSTR displayName) {
  const char* dot = displayName ? strchr(displayName, '.') : nullptr;
  return dot && (strcasecmp(dot, ".com") == 0 || strcasecmp(dot, ".exe") == 0);
}

// --- the view request ----------------------------------------------------------------------

int sendViewRequest(LPCSTR path, LPCSTR displayName, CFileViewer* viewer) {
  // Returns 2 when the viewer stays open, 1 when the user declined the text viewer, 3 for status
  // 11 and 0 for other failures. For any result but 2 the frame has been destroyed, so the caller
  // must not touch the viewer again.
  HWND kit = viewer->kitWindow();
  const LRESULT status = viewRequest(kit, path, SCCVW_OVERRIDE_NONE);
  if (status == SCCVWERR_OK) return 2;
  // The kit has no filter for the file. The order matters: programs are caught before the check
  // for an associated application, so they get the byte view and never reach the result 0, on
  // which OnViewThisFile launches the file.
  if (status == SCCVWERR_NOFILTER) {
    // A program is only ever shown as its bytes here, never started.
    if (isProgramFile(path, "") || hasProgramExtension(displayName)) {
      viewRequest(kit, path, SCCVW_OVERRIDE_PROGRAM);
      return 2;
    }
    if (isTextFile(path)) {
      viewRequest(kit, path, SCCVW_OVERRIDE_TEXT);
      return 2;
    }
    // Nothing can show the file and no application is registered for it, so the user decides.
    // Where an application does exist, the frame goes away and 0 lets the caller use that
    // application.
    if (!hasAssociatedApp(path)) {
      CString ask;
      ask.LoadString(kNoViewerAskText);
      const int answer = ownMessageBox(viewer->m_hWnd, ask, MAKEINTRESOURCEA(kProductNameId),
                                       MB_OKCANCEL | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr);
      if (answer == IDOK) {
        viewRequest(kit, path, SCCVW_OVERRIDE_ASKED);
        return 2;
      }
      viewer->DestroyWindow();
      return 1;
    }
    viewer->DestroyWindow();
    return 0;
  }
  showMessageById(statusMessage(int(status)), int(kProductNameId), viewer->m_hWnd);
  viewer->DestroyWindow();
  // Status 11, the protected file, gets its own result so that OnViewThisFile doesn't go on to
  // launch the file after the message.
  return status == 11 ? 3 : 0;
}

int openFileInViewer(LPCSTR path, LPCSTR displayName, BOOL fromSearchHit, CClientSession* session,
                     BOOL thenPrint) {
  if (!path || !*path) return 0;
  // displayName may end up pointing into this string, so it has to live until the function
  // returns.
  const CString fallbackName = fileNameOfPath(path);
  if (!displayName || !*displayName) displayName = fallbackName;
  // A print request skips the external viewer, because printing is done by a command sent to our
  // own frame.
  if (!thenPrint && launchViewerFor(path, displayName, nullptr)) return 1;
  if (!loadViewerKit()) return 0;
  auto* viewer = new CFileViewer(session);
  // On failure createFrame has already disposed of the object, so there is nothing to delete here.
  if (!viewer->createFrame()) return 0;
  // The path is set before the lock and the request, because the destructor unlocks by
  // pane_.path() and a failed request destroys the viewer at once.
  viewer->pane().setFile(path, displayName);
  if (fileCache) {
    fileCache->lock(path, nullptr);
    viewer->setCacheLocked(TRUE);
  }
  setOptions(viewer->kitWindow());
  // Must precede the view request, since OnTextChunk reads this flag when the kit delivers text.
  viewer->setMarksSearchWords(fromSearchHit);
  const int result = sendViewRequest(path, displayName, viewer);
  if (result != 2) return result;
  CString title = viewerTitle(displayName);
  SCCVWFILEINFO info{};
  info.dwSize = sizeof info;
  if (::SendMessageA(viewer->kitWindow(), SCCVW_GETFILEINFO, 0, reinterpret_cast<LPARAM>(&info)) == 0 &&
      info.szTypeName[0])
    title += CString(" (") + info.szTypeName + ") ";
  viewer->setBaseTitle(title);
  viewer->showViewer();
  // showViewer has to come first: it fetches popup_, without which addMatchCommands returns
  // without adding anything.
  if (fromSearchHit) {
    ::SendMessageA(viewer->kitWindow(), SCCVW_GOTOHIGHLIGHT, SCCVW_HIGHLIGHT_FIRST, 0);
    viewer->addMatchCommands();
  }
  if (thenPrint) ::SendMessageA(viewer->m_hWnd, WM_COMMAND, kCmdPanePrint, 0);
  return 1;
}

int openFetchedFile(LPCSTR path, LPCSTR fileName, LPARAM viewerArg, CClientConnection* connection) {
  return openFileInViewer(path, fileName, (viewerArg & kViewMarksSearchWords) != 0,
                          connection ? connection->clientSession() : nullptr, (viewerArg & kViewThenPrint) != 0);
}

// --- the quick view ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CQuickViewer, CWnd)
  ON_WM_SIZE()
  ON_WM_SETFOCUS()
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

void viewFileById(HWND owner, LPCSTR path, LPCSTR displayName) {
  if (!loadViewerKit() || !path) return;
  auto* view = new CQuickViewer;
  // create returns FALSE only where the window itself wasn't made, so the object is deleted here
  // in that case alone.
  if (!view->create(owner, path, displayName ? CString(displayName) : fileNameOfPath(path))) delete view;
}

BOOL CQuickViewer::create(HWND owner, LPCSTR path, LPCSTR displayName) {
  static BOOL registered = FALSE;
  WNDCLASSA existing{};
  // The class is looked up again even after an earlier success, so it is registered anew if it has
  // gone in the meantime.
  if (!registered || !::GetClassInfoA(AfxGetInstanceHandle(), "KXVQFV", &existing)) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = AfxGetInstanceHandle();
    wc.lpszClassName = "KXVQFV";
    registered = AfxRegisterClass(&wc);
  }
  if (!CreateEx(0, "KXVQFV", viewerTitle(displayName), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 350, owner,
                nullptr))
    return FALSE;
  kit_ = createKit(m_hWnd, 300);
  // TRUE despite the missing kit: the window existed and has been destroyed, and FALSE would make
  // the caller delete the object as well.
  if (!kit_) {
    DestroyWindow();
    return TRUE;
  }
  // The WM_SIZE sent during CreateEx came while kit_ was still null and was ignored, so the kit is
  // fitted to the client area here.
  CRect rc;
  GetClientRect(&rc);
  ::MoveWindow(kit_, 0, 0, rc.Width(), rc.Height(), TRUE);
  setOptions(kit_);
  viewRequest(kit_, path, SCCVW_OVERRIDE_NONE);
  pane_.setFile(path, displayName);
  SetTimer(kTakeOverTimer, 250, nullptr);
  return TRUE;
}

void CQuickViewer::OnSize(UINT, int cx, int cy) {
  if (kit_) ::MoveWindow(kit_, 0, 0, cx, cy, TRUE);
}

void CQuickViewer::OnSetFocus(CWnd* old) {
  if (kit_ && ::IsWindow(kit_))
    ::SetFocus(kit_);
  else
    CWnd::OnSetFocus(old);
}

void CQuickViewer::OnTimer(UINT_PTR id) {
  // One shot: if the kit's third child doesn't exist by now, the pane is never attached and the
  // file is shown without the context menu.
  KillTimer(id);
  HWND display = kit_ ? displayOf(kit_) : nullptr;
  if (display && !pane_.m_hWnd && pane_.SubclassWindow(display)) pane_.attach(m_hWnd, kit_, FALSE, TRUE);
}

void CQuickViewer::OnClose() { DestroyWindow(); }

void CQuickViewer::OnDestroy() {
  // WM_DESTROY reaches the parent before its children are destroyed, so the kit can still close
  // its file and the pane can give back the drawing window's procedure.
  if (kit_) ::SendMessageA(kit_, SCCVW_CLOSEFILE, 0, 0);
  if (pane_.m_hWnd) pane_.UnsubclassWindow();
}

// --- the document viewer --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFileViewer, CQWMDIChild)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_MDIACTIVATE()
  ON_WM_SETFOCUS()
  ON_MESSAGE(SCCVW_VIEWTHISFILE, OnViewThisFile)
  ON_MESSAGE(SCCVW_TEXTCHUNK, OnTextChunk)
  ON_MESSAGE(SCCVW_ANNOTATIONEVENT, OnAnnotation)
  ON_MESSAGE(0x851, OnKitNotice)
  ON_MESSAGE(0x853, OnKitNotice)
  ON_MESSAGE(0x856, OnKitNotice)
  ON_COMMAND_RANGE(5001, 5146, OnKitCommand)
  ON_COMMAND_RANGE(kCmdOpen, kCmdOpen, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdSaveAs, kCmdSaveAs, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdPrint, kCmdPrint, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdFind, kCmdFind, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdCopy, kCmdCopy, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdSelectAll, kCmdSelectAll, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdFrameClose, kCmdFrameClose, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdPaneClose, kCmdPaneClose, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdPanePrint, kCmdPanePrint, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdPaneSaveAs, kCmdPaneSaveAs, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdLaunch, kCmdLaunch, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdNextMatch, kCmdNextMatch, OnViewerCommand)
  ON_COMMAND_RANGE(kCmdPrevMatch, kCmdPrevMatch, OnViewerCommand)
END_MESSAGE_MAP()

// A session already closing is not listened to: it forgets its listeners.
CFileViewer::CFileViewer(CClientSession* session)
    : session_(std::make_unique<CSessionListener>(session && !session->isClosing() ? session : nullptr)) {
  addResources();
  // The first viewer loads the menu and later ones reuse it. The IsMenu test reloads it if the
  // handle has died while viewers were open. The accelerator table below is loaded once and kept.
  if (viewerCount++ == 0 || !sharedMenu || !::IsMenu(sharedMenu))
    sharedMenu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(kViewerMenuId));
  if (!sharedAccelerators)
    sharedAccelerators = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCE(kViewerMenuId));
  m_hMenuShared = sharedMenu;
  m_hAccelTable = sharedAccelerators;
}

CFileViewer::~CFileViewer() {
  // DestroyMenu also destroys submenus, so the kit's popup must be out of the bar by now.
  // OnDestroy sees to that through removePopup.
  if (--viewerCount == 0 && sharedMenu) {
    ::DestroyMenu(sharedMenu);
    sharedMenu = nullptr;
  }
  // A temporary file belongs to the viewer and is deleted with it. A cached file is merely
  // unlocked, which pairs with the lock in openFileInViewer.
  if (temporary_) {
    fsUnlink(pane_.path());
  } else if (cacheLocked_ && fileCache) {
    fileCache->unlock(pane_.path());
  }
}

CClientSession* CFileViewer::getSession() { return session_->session(); }

BOOL CFileViewer::createFrame() {
  // When this returns FALSE the object no longer exists, whichever step failed, so callers must
  // drop their pointer without deleting it.
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!main || !main->m_hWndMDIClient) {
    delete this;
    return FALSE;
  }
  // A failed load has deleted the frame.
  if (!LoadFrame(kViewerMenuId, WS_OVERLAPPEDWINDOW, main)) return FALSE;
  // OnCreate ran inside LoadFrame and lets the frame be made even without a kit, so the missing
  // kit is detected here.
  if (!kit_) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

int CFileViewer::OnCreate(LPCREATESTRUCT cs) {
  if (CQWMDIChild::OnCreate(cs) == -1) return -1;
  kit_ = createKit(m_hWnd, 40);
  SetTimer(kTakeOverTimer, 250, nullptr);
  return 0;
}

void CFileViewer::OnSize(UINT type, int cx, int cy) {
  CQWMDIChild::OnSize(type, cx, cy);
  // Zero sizes, as when the frame is minimized, leave the kit at its last size.
  if (kit_ && cx > 0 && cy > 0) ::MoveWindow(kit_, 0, 0, cx, cy, TRUE);
}

void CFileViewer::showViewer() {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (main) {
    showMdiChild(m_hWnd, main->m_hWndMDIClient);
    // Shown maximized it is the active child too.
    main->MDIActivate(this);
  }
  SCCVWMENUINFO menu{};
  menu.dwSize = sizeof menu;
  ::SendMessageA(kit_, SCCVW_GETDISPLAYMENU, 0, reinterpret_cast<LPARAM>(&menu));
  if (menu.hMenu) {
    popup_ = menu.hMenu;
    menu.szName[sizeof menu.szName - 1] = 0;
    // The title is "&" plus at most 13 characters of the kit's name. A 16-letter name therefore
    // keeps its first 13 letters.
    popupTitle_ = (CString("&") + menu.szName).Left(kMaxPopupTitle - 1);
    // OnTimer reads this to decide whether Find is enabled, so it should be known before the timer
    // fires.
    displayType_ = menu.dwDisplayType;
    // The activation above already ran insertPopup through OnMDIActivate, but popup_ was still
    // null then and nothing was inserted.
    insertPopup();
  }
}

// The kit's popup goes after the Edit menu (the maximized child's system
// menu, when there is one, stands first).
void CFileViewer::insertPopup() {
  // popupInBar_ makes repeated calls harmless, so activation and showViewer may both call this.
  if (!popup_ || popupInBar_ || !m_hMenuShared) return;
  // With File at 0 and Edit at 1 the popup goes to 2. With a system menu in front, Edit is at 2
  // and the popup goes to 3. Without a match it stays at 2.
  int position = 2;
  const int n = ::GetMenuItemCount(m_hMenuShared);
  for (int i = 0; i < n; ++i) {
    char text[32] = {};
    ::GetMenuStringA(m_hMenuShared, UINT(i), text, sizeof text, MF_BYPOSITION);
    if (strcmp(text, "&Edit") == 0) position = i + 1;
  }
  ::InsertMenuA(m_hMenuShared, UINT(position), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup_),
                popupTitle_);
  popupInBar_ = TRUE;
  if (textSeen_) addMatchCommands();
  if (HWND main = mainFrameWindow()) ::DrawMenuBar(main);
}

void CFileViewer::removePopup() {
  if (!popupInBar_ || !m_hMenuShared) return;
  // The popup is found by its handle, since its position shifts when a child is maximized.
  // RemoveMenu detaches it without destroying it, so the next activation can insert it again.
  const int n = ::GetMenuItemCount(m_hMenuShared);
  for (int i = 0; i < n; ++i)
    if (::GetSubMenu(m_hMenuShared, i) == popup_) {
      ::RemoveMenu(m_hMenuShared, UINT(i), MF_BYPOSITION);
      break;
    }
  popupInBar_ = FALSE;
  if (HWND main = mainFrameWindow()) ::DrawMenuBar(main);
}

void CFileViewer::addMatchCommands() {
  if (!popup_) return;
  // GetMenuState gives -1 for an absent command. The test keeps the two items from being added
  // twice, as both openFileInViewer and insertPopup call this.
  if (::GetMenuState(popup_, kCmdNextMatch, MF_BYCOMMAND) != UINT(-1)) return;
  ::AppendMenuA(popup_, MF_STRING, kCmdNextMatch, "Next Match");
  ::AppendMenuA(popup_, MF_STRING, kCmdPrevMatch, "Prev Match");
}

void CFileViewer::OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated) {
  CQWMDIChild::OnMDIActivate(activate, activated, deactivated);
  // Each viewer has its own popup but the bar is shared, so a viewer takes its popup out when
  // another window becomes active.
  if (activate) insertPopup();
  else removePopup();
}

// The keys belong to the kit's text, which the frame around it has no use for.
void CFileViewer::OnSetFocus(CWnd* old) {
  if (kit_ && ::IsWindow(kit_))
    ::SetFocus(kit_);
  else
    CQWMDIChild::OnSetFocus(old);
}

void CFileViewer::OnTimer(UINT_PTR id) {
  if (id != kTakeOverTimer) return;
  KillTimer(id);
  HWND display = kit_ ? displayOf(kit_) : nullptr;
  // textSeen_ is passed along because chunks may have arrived before the pane was attached.
  // Display types 7 and 9 get no Find.
  if (display && !pane_.m_hWnd && pane_.SubclassWindow(display))
    pane_.attach(m_hWnd, kit_, textSeen_, displayType_ != 7 && displayType_ != 9);
}

void CFileViewer::OnDestroy() {
  // The popup leaves the shared menu first, while the handles are still good and before other
  // viewers go on using that menu.
  removePopup();
  if (kit_) ::SendMessageA(kit_, SCCVW_CLOSEFILE, 0, 0);
  if (pane_.m_hWnd) pane_.UnsubclassWindow();
  CQWMDIChild::OnDestroy();
}

LRESULT CFileViewer::OnViewThisFile(WPARAM, LPARAM lParam) {
  auto* block = reinterpret_cast<const SCCVWVIEWTHISFILE*>(lParam);
  if (!block || !block->pPath) return 0;
  // The kit's file must be a plain file, not a link that leads elsewhere.
  struct stat st;
  if (fsLstat(block->pPath, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const CString path = block->pPath;
  const CString name = block->pName ? CString(block->pName) : fileNameOfPath(path);
  auto* viewer = new CFileViewer(getSession());
  if (!viewer->createFrame()) return 0;
  // The bare prefix plus the whole name: unlike other viewer titles, this one isn't shortened to
  // 40 characters.
  viewer->setBaseTitle(viewerTitle(nullptr) + name);
  viewer->pane().setFile(path, name);
  setOptions(viewer->kitWindow());
  const int result = sendViewRequest(path, name, viewer);
  // The viewer is already destroyed here. The file isn't marked temporary, because the launched
  // application still needs it.
  if (result == 0) {
    launchFileAndWatch(path, name, 0, FALSE);
  } else if (result == 2) {
    viewer->showViewer();
    // Set only after success, so that the file is deleted with the viewer. After results 1 and 3
    // it stays on disk.
    viewer->setTemporary(TRUE);
  }
  return 0;
}

LRESULT CFileViewer::OnTextChunk(WPARAM, LPARAM lParam) {
  auto* block = reinterpret_cast<const SCCVWTEXTCHUNK*>(lParam);
  if (!block) return 0;
  // Only a file opened from a search hit shows the searched words.
  const CString query = searchText && marksSearchWords_ ? searchText() : CString();
  CClientSession* session = getSession();
  if (session && session->connection() && session->hasCollator() && !query.IsEmpty()) {
    const char* text = static_cast<const char*>(::GlobalLock(block->hText));
    const WORD* table = static_cast<const WORD*>(::GlobalLock(block->hPositions));
    // Both lengths come from the block sizes, as the message carries none. The position table has
    // one WORD per entry, so 2048 bytes hold 1024 entries.
    const size_t length = text ? ::GlobalSize(block->hText) : 0;
    const size_t entries = table ? ::GlobalSize(block->hPositions) / sizeof(WORD) : 0;
    if (text && table) {
      CHitMatcher matcher(session->collator(), query);
      // The explicit length means the text needs no terminating zero, and it caps what the matcher
      // has to parse.
      matcher.parseQuery(CString(text, int(std::min<size_t>(length, CHitMatcher::kMaxText))));
      CString match;
      int gap = 0;
      long at = 0;
      // Each gap counts from the end of the previous match. A gap of 5 and a 4-letter match mark
      // table[5] to table[9]; a following gap of 3 starts the next match at 12.
      while (matcher.nextMatch(match, gap)) {
        at += gap;
        const long end = at + match.GetLength();
        // end is itself used as an index, so it must lie inside the table; at the first match that
        // doesn't fit, marking stops.
        if (at < 0 || size_t(end) >= entries) break;
        // A position has the chunk number in the high word and the table's value in the low word:
        // chunk 2 with value 16 gives 0x00020010.
        SCCVWHIGHLIGHT h{sizeof(SCCVWHIGHLIGHT), 0, (DWORD(block->wChunk) << 16) | table[at],
                         (DWORD(block->wChunk) << 16) | table[end], 0, 0, 11};
        ::SendMessageA(kit_, SCCVW_ADDHIGHLIGHT, 1, reinterpret_cast<LPARAM>(&h));
        at = end;
      }
    }
    // The two blocks belong to this handler: they are unlocked here and then freed, whether or not
    // anything was marked.
    if (text) ::GlobalUnlock(block->hText);
    if (table) ::GlobalUnlock(block->hPositions);
  }
  ::GlobalFree(block->hText);
  ::GlobalFree(block->hPositions);
  // The first chunk proves that the file has text, which turns on Next Match and Prev Match in the
  // pane's menu and, at the next insertPopup, in the kit's popup.
  if (!textSeen_) {
    textSeen_ = TRUE;
    pane_.setTextSeen(TRUE);
  }
  return 0;
}

LRESULT CFileViewer::OnAnnotation(WPARAM, LPARAM) {
  showMessageBox("Unexpected msg from SCC, msg = sccvw_annotationevent", 0, 0, m_hWnd);
  return 0;
}

LRESULT CFileViewer::OnKitNotice(WPARAM, LPARAM) { return 0; }

// The kit's popup sits in our menu bar, so its commands arrive at the frame and are handed back to
// the kit here.
void CFileViewer::OnKitCommand(UINT id) { ::SendMessageA(kit_, SCCVW_MENUCOMMAND, LOWORD(id), 0); }

void CFileViewer::OnViewerCommand(UINT id) {
  switch (LOWORD(id)) {
    case kCmdFrameClose: DestroyWindow(); return;
    // Posted, so the current command finishes before the frame is closed.
    case kCmdPaneClose: PostMessage(WM_CLOSE); return;
    case kCmdCopy: ::SendMessageA(kit_, SCCVW_COPYTOCLIP, 0, 0); return;
    case kCmdSelectAll: ::SendMessageA(kit_, SCCVW_SELECTALL, 0, 0); return;
    case kCmdPrint:
    case kCmdPanePrint: {
      // The program's printer with the settings of Print Setup.
      CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_RETURNDC | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_NOSELECTION, this);
      CWinApp* app = AfxGetApp();
      // PD_RETURNDC hands the printer DC to us, so it is deleted after the kit has printed.
      // Without a DC there is nothing to print on.
      if ((app ? app->DoPrintDialog(&dialog) : dialog.DoModal()) != IDOK || !dialog.GetPrinterDC()) return;
      ::SendMessageA(kit_, SCCVW_PRINT, WPARAM(mainFrameWindow()), LPARAM(dialog.GetPrinterDC()));
      ::DeleteDC(dialog.GetPrinterDC());
      return;
    }
    case kCmdSaveAs:
    case kCmdPaneSaveAs: saveCopy(this, pane_); return;
    case kCmdFind: pane_.find(); return;
    case kCmdNextMatch: ::SendMessageA(kit_, SCCVW_GOTOHIGHLIGHT, SCCVW_HIGHLIGHT_NEXT, 0); return;
    case kCmdPrevMatch: ::SendMessageA(kit_, SCCVW_GOTOHIGHLIGHT, SCCVW_HIGHLIGHT_PREV, 0); return;
    case kCmdOpen: launchApplication(mainFrameWindow(), pane_, TRUE); return;
    case kCmdLaunch: launchApplication(mainFrameWindow(), pane_, FALSE); return;
    default: return;
  }
}

// --- the pane -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CViewerPane, CWnd)
  ON_WM_RBUTTONDOWN()
  ON_REGISTERED_MESSAGE(findMessage, OnFindReplace)
END_MESSAGE_MAP()

void CViewerPane::attach(HWND frame, HWND kit, BOOL textSeen, BOOL findEnabled) {
  frame_ = frame;
  kit_ = kit;
  textSeen_ = textSeen;
  findEnabled_ = findEnabled;
}

void CViewerPane::OnRButtonDown(UINT, CPoint point) {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  menu.AppendMenu(MF_STRING, kCmdPaneClose, "Close");
  menu.AppendMenu(MF_STRING, kCmdLaunch, "Launch");
  menu.AppendMenu(MF_STRING, kCmdPaneSaveAs, "Save As...");
  menu.AppendMenu(MF_STRING, kCmdPanePrint, "Print");
  menu.AppendMenu(MF_SEPARATOR);
  // Find is greyed for display types that don't support it, and find() tests the same flag because
  // F3 reaches it without this menu.
  menu.AppendMenu(MF_STRING | (findEnabled_ ? 0 : MF_GRAYED), kCmdFind, "Find...");
  menu.AppendMenu(MF_STRING, kCmdCopy, "Copy");
  if (textSeen_) {
    menu.AppendMenu(MF_STRING, kCmdNextMatch, "Next Match");
    menu.AppendMenu(MF_STRING, kCmdPrevMatch, "Prev Match");
  }
  ClientToScreen(&point);
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, CWnd::FromHandle(frame_));
}

void CViewerPane::find() {
  if (!findEnabled_) return;
  // The dialog is modeless, so a second request brings the open one forward. It deletes itself
  // when it closes, so dialog_ doesn't own it.
  if (dialog_) {
    dialog_->SetFocus();
    return;
  }
  dialog_ = new CFindReplaceDialog;
  if (!dialog_->Create(TRUE, lastFind_, nullptr, FR_DOWN | FR_HIDEWHOLEWORD, this)) dialog_ = nullptr;
}

LRESULT CViewerPane::OnFindReplace(WPARAM, LPARAM lParam) {
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetNotifier(lParam);
  if (!dialog) return 0;
  // A terminating dialog is about to delete itself, so the pointer is dropped now. The dialog is
  // still alive for the calls below.
  if (dialog->IsTerminating()) dialog_ = nullptr;
  onFindNotice(dialog->FindNext(), dialog->IsTerminating(), dialog->GetFindString(), dialog->MatchCase(),
               dialog->SearchDown());
  return 0;
}

void CViewerPane::onFindNotice(BOOL findNext, BOOL terminating, const CString& text, BOOL matchCase, BOOL down) {
  if (terminating || !findNext) return;
  SCCVWFIND block{};
  block.dwSize = sizeof block;
  // One byte less than the buffer is copied into a zeroed block, so the text stays terminated.
  // Longer search text is cut off.
  strncpy(block.szText, text, sizeof block.szText - 1);
  block.wTextLen = WORD(strlen(block.szText));
  block.wCase = matchCase ? 1 : 2;
  block.wStart = 4;
  block.wDirection = down ? 1 : 2;
  BOOL repeat = FALSE;
  // The same text with the same case setting continues the search with FINDAGAIN, even if the
  // direction changed. Changing just the case setting starts a new FIND.
  if (!text.IsEmpty() && text == lastFind_) {
    repeat = matchCase == matchCase_;
    matchCase_ = matchCase;
  } else {
    lastFind_ = text;
    matchCase_ = matchCase;
  }
  // wrapped_ belongs to one search: a new text or case setting may offer the wrap question again.
  if (!repeat) wrapped_ = FALSE;
  const LRESULT found = repeat ? ::SendMessageA(kit_, SCCVW_FINDAGAIN, down ? 1 : 2, 0)
                               : ::SendMessageA(kit_, SCCVW_FIND, 0, reinterpret_cast<LPARAM>(&block));
  if (found != 1) return;
  // The first miss of a search asks whether to go on from the other end. Whatever the answer, a
  // later miss of the same search shows the plain end message instead.
  if (!wrapped_) {
    wrapped_ = TRUE;
    CString ask;
    ask.LoadString(kViewerFindWrapQuestion);
    const int answer = ownMessageBox(m_hWnd, ask,
                                     MAKEINTRESOURCEA(kProductNameId), MB_OKCANCEL | MB_ICONQUESTION, nullptr, nullptr,
                                     0, nullptr);
    if (answer == IDOK) {
      // Searching down restarts with 1 and searching up with 2, in place of the 4 used for an
      // ordinary search.
      block.wStart = down ? 1 : 2;
      ::SendMessageA(kit_, SCCVW_FIND, 0, reinterpret_cast<LPARAM>(&block));
    }
    return;
  }
  showMessageById(down ? kViewerEndReached : kViewerBeginningReached, int(kProductNameId), m_hWnd);
}
