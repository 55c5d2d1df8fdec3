// The document viewer host: local files (downloads, cached copies, files
// being attached) shown inside the program in the viewer kit's window,
// either in an MDI child with its own menu bar (CFileViewer) or in a small
// top-level quick view (CQuickViewer). A pane (CViewerPane) takes over the
// kit's display window for a context menu and Find.
#pragma once

#include <memory>

#include "platform/mfc/cstring.h"
#include "platform/mfc/wnd.h"
#include "shell/mdichild.h"

class CClientConnection;
class CClientSession;
class CFileViewer;
class CSessionListener;

enum : UINT {
  kViewerMenuId = 5,
  kViewTitleString = 5,       // "View "
  kNoViewerAskText = 60,
  kViewerFindWrapQuestion = 83,
  kViewerEndReached = 78,
  kViewerBeginningReached = 79,
};

// Whether the kit can make its windows.
BOOL loadViewerKit();
// 0 the file is not shown (the caller may open it with its program), 1
// shown, handed to a configured viewer or the user declined the text
// viewer, 3 the file is protected. To print, the file goes to the kit even
// where a configured viewer takes its type, and the shown viewer prints it.
int openFileInViewer(LPCSTR path, LPCSTR displayName, BOOL fromSearchHit, CClientSession* session,
                     BOOL thenPrint = FALSE);
// What a fetch for the viewer asks of it (the fetch's viewer argument).
enum : LPARAM { kViewMarksSearchWords = 1, kViewThenPrint = 2 };
// The viewer of fetched files.
int openFetchedFile(LPCSTR path, LPCSTR fileName, LPARAM viewerArg, CClientConnection* connection);
// 0 failed, 1 declined, 2 shown, 3 protected; the viewer goes in every
// case but 2.
int sendViewRequest(LPCSTR path, LPCSTR displayName, CFileViewer* viewer);
// The quick view, owned by the window.
void viewFileById(HWND owner, LPCSTR path, LPCSTR displayName);
// "View " and the display name, one over 40 characters cut to its first
// 19, "..." and its last 18.
CString viewerTitle(LPCSTR displayName);
// Whether the display name's extension (from its first dot) is .com or .exe.
BOOL hasProgramExtension(LPCSTR displayName);
// The text a search hit was found by, for highlighting; the search window
// installs it.
typedef CString (*SearchTextProc)();
void setViewerSearchTextProc(SearchTextProc proc);
// The number of open document viewers.
int openViewerCount();

class CViewerPane : public CWnd {
 public:
  void attach(HWND frame, HWND kit, BOOL textSeen, BOOL findEnabled);
  void setFile(LPCSTR path, LPCSTR displayName) {
    path_ = path;
    displayName_ = displayName;
  }
  const CString& path() const { return path_; }
  const CString& displayName() const { return displayName_; }
  void setTextSeen(BOOL seen) { textSeen_ = seen; }
  // Opens the Find dialog.
  void find();
  // Answers a notification of the Find dialog.
  void onFindNotice(BOOL findNext, BOOL terminating, const CString& text, BOOL matchCase, BOOL down);

  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg LRESULT OnFindReplace(WPARAM, LPARAM lParam);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  HWND frame_ = nullptr, kit_ = nullptr;
  CString path_, displayName_;
  BOOL findEnabled_ = TRUE, textSeen_ = FALSE, matchCase_ = FALSE, wrapped_ = FALSE;
  CString lastFind_;
  class CFindReplaceDialog* dialog_ = nullptr;
};

class CFileViewer : public CQWMDIChild {
 public:
  explicit CFileViewer(CClientSession* session);
  ~CFileViewer() override;

  // Null once the session has closed: the viewer stays, with nothing of it.
  CClientSession* getSession() override;
  HWND kitWindow() const { return kit_; }
  CViewerPane& pane() { return pane_; }
  // Creates the frame (hidden) and its kit window.
  BOOL createFrame();
  // Shows the child and puts the kit's menu into the bar.
  void showViewer();
  void setTemporary(BOOL temporary) { temporary_ = temporary; }
  void setCacheLocked(BOOL locked) { cacheLocked_ = locked; }
  void setMarksSearchWords(BOOL marks) { marksSearchWords_ = marks; }
  BOOL textSeen() const { return textSeen_; }
  void addMatchCommands();

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnDestroy();
  afx_msg void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg LRESULT OnViewThisFile(WPARAM, LPARAM lParam);
  afx_msg LRESULT OnTextChunk(WPARAM, LPARAM lParam);
  afx_msg LRESULT OnAnnotation(WPARAM, LPARAM);
  afx_msg LRESULT OnKitNotice(WPARAM, LPARAM);
  afx_msg void OnKitCommand(UINT id);
  afx_msg void OnViewerCommand(UINT id);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void insertPopup();
  void removePopup();

  // Forgets the session as it closes, so that no one asking the viewer for
  // its session reads a freed one.
  std::unique_ptr<CSessionListener> session_;
  HWND kit_ = nullptr;
  HMENU popup_ = nullptr;
  CString popupTitle_;
  DWORD displayType_ = 0;
  BOOL popupInBar_ = FALSE, textSeen_ = FALSE, temporary_ = FALSE, cacheLocked_ = FALSE, marksSearchWords_ = FALSE;
  CViewerPane pane_;
};

class CQuickViewer : public CWnd {
 public:
  BOOL create(HWND owner, LPCSTR path, LPCSTR displayName);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  void PostNcDestroy() override { delete this; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  HWND kit_ = nullptr;
  CViewerPane pane_;
};
