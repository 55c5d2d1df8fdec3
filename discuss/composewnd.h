// The compose windows: the modeless, tabbed window in which the user writes
// a reply and posts it, and the new-subject window that starts a discussion
// (a subject, a bulletin or a private discussion with participants). Their
// tabs hold the attached files, the spelling checker, the FYI recipients or
// participants, the posting options and the original message.
//
// A post keeps the window open, Post disabled, until the server answers:
// accepted, the window closes; refused, the server's message shows and the
// subject, text, files and recipients stay; lost with the connection, the
// text can go to the clipboard.
#pragma once

#include "discuss/attachpage.h"
#include "discuss/pickerpage.h"
#include "discuss/spellpage.h"
#include "items/itemref.h"
#include "platform/mfc/ctrl.h"
#include "protocol/clientsession.h"
#include "shell/tabbedpoly.h"

class CMessageList;
class CReplyItem;
class CComposeWnd;

// Posted to the main frame when a compose window's connection was lost:
// wParam the window handle, lParam the window object.
constexpr UINT kComposeLostMessage = WM_USER + 7;

class CComposeOptionsPage : public CPolyChild {
 public:
  explicit CComposeOptionsPage(CComposeWnd* owner) : owner_(owner) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnBulletinClicked();

  int anonymous = 0;
  int bulletin = 0;
  int acceptReplies = 0;
  // -2 before the first click; -1: the owner has no mark value to save.
  int savedMark = -2;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CComposeWnd* owner_;
};

class COriginalMessagePage : public CPolyChild {
 public:
  explicit COriginalMessagePage(CComposeWnd* owner) : owner_(owner) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnInfo();

  CString author;
  CEdit original;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CComposeWnd* owner_;
};

class CComposeWnd : public CTabbedPoly, public CSessionListener {
 public:
  enum PanelKind { kPanelAttach = 0, kPanelSpell = 1, kPanelFyi = 2, kPanelOptions = 3, kPanelOriginal = 4 };
  // The longest text the message edit takes.
  static constexpr int kTextLimit = 30000;

  CComposeWnd(CMessageList* opener, CClientSession* session, CItem* target, const CString& initialText);
  ~CComposeWnd() override;

  // --- CTabbedPoly ---
  CString getTitles() override { return tabText_; }
  CPolyChild* createPanel(int index) override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL handleTabKey(HWND child) override;

  // --- what the pages and the new-subject window ask ---
  // The subject edit a spelling check includes (none for a reply).
  virtual CEdit* spellExtraEdit() { return nullptr; }
  // The section that holds the discussion.
  virtual CItem* getSection();
  // Post as Bulletin was checked: the mark value to restore later, or -1
  // when there is none to save.
  virtual int beginBulletin() { return -1; }
  virtual void endBulletin(int saved) {}
  virtual BOOL allowsBulletin() { return FALSE; }
  // The panel kind of each tab.
  virtual const int* panelKinds(int& count);

  // The session closed: normally the window closes; lost, the main frame is
  // asked to offer the text (kComposeLostMessage).
  void detach() override { sessionClosing(0); }
  void sessionClosing(int lost) override;
  // The session's last window is closing: unsent work, or a post under
  // way, is asked about over this window.
  BOOL agreesToClose() override;
  void onConnectionLost();

  // The attached files changed: the first tab's label follows.
  void rebuildTabText();
  CEdit& messageEdit() { return messageEdit_; }
  CItem* target() const { return target_.get(); }
  CClientSession* composeSession() const { return session(); }
  CAttachPage& attachments() { return attach_; }
  SpellDlg& spelling() { return spell_; }
  CComposeOptionsPage& options() { return options_; }
  CPickerPage* picker() const { return picker_; }
  int markValue() const { return markValue_; }
  BOOL isPosting() const { return posting_; }

  // Trailing CR, LF, tab and blank and leading CR and LF go.
  static CString trimMessageText(const CString& text);
  // "  Attachments  ", "1 Attachment", "3 Attachments".
  static CString attachmentLabel(int files);

 protected:
  afx_msg void OnMessageChange();
  afx_msg void OnMarkClicked() {}
  afx_msg LRESULT OnLostHere(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  // The picker of the FYI or participants tab waits for the server or took
  // a pending name: Post does nothing more.
  BOOL pickerHoldsPost();
  // Text, a typed subject or attached files that a close would lose.
  BOOL holdsWork();
  // References to the chosen recipients (null: none); the picker keeps its
  // own, so a refused post still has them.
  CPtrArray* copyRecipients();
  // The request would not fit one transport frame: message, nothing sent.
  BOOL refusedAsTooLong(CReplyItem* item, const CPtrArray* recipients);
  // Posts and waits for the server's answer. 1 accepted, 0 refused (the
  // window stays with its content), -1 the window or its session went
  // meanwhile (the caller returns at once).
  int postAndWait(CItem* parent, CReplyItem* item, WORD flags, CPtrArray* recipients);
  // The opener still lives and belongs to the session.
  BOOL sessionOwnsOpener();
  // Restored, in front and active: a question about it shows over it.
  void bringForward();
  // Cancel or the close box while a post waits for the server: the user may
  // stop waiting, and the window stays with its content. The question goes
  // by itself once the server answers.
  void offerToGiveUp();
  // A post is under way and the server has not answered it yet.
  static BOOL postUnanswered(void* self);
  static BOOL lineHolds(void* self);
  // Asks whether the text may go, withdrawn once the line drops.
  int askCancelWhileLineHolds();
  // A post the user gave up on may still be stored: until the window sees
  // its copy among its parent's items, or the window goes, it looks.
  afx_msg void OnTimer(UINT_PTR id);
  // The copy of the given-up post among the loaded items, if any.
  CItem* findGivenUpCopy();
  // The user is told the post was stored and which files were not sent;
  // he sends them to it or drops the draft. The window closes either way.
  void settleStoredCopy(CItem* stored);
  // The draft's files go to the stored copy's file records.
  void sendFilesTo(CItem* stored);

  int markValue_ = 0;
  CEdit messageEdit_;
  CWnd subjectLabel_;
  CMessageList* opener_;
  HWND openerWindow_ = nullptr;
  CItemRef target_;
  BOOL alreadyMarked_ = FALSE;
  CString tabTitles_;
  CString fileWord_, filesWord_;
  CString tabText_;
  CAttachPage attach_;
  SpellDlg spell_;
  CPickerPage* picker_ = nullptr;
  CComposeOptionsPage options_;
  COriginalMessagePage original_;
  CString initialText_;
  HICON icon_ = nullptr;
  CItemRef threadRoot_;
  // A post waits for its answer; what happened meanwhile is done after it.
  BOOL posting_ = FALSE;
  // The post's status while it waits: pending until the server answers.
  BYTE postStatus_ = 0;
  // The user gave the post under way up.
  BOOL gaveUp_ = FALSE;
  // What a post given up on was: its copy is known by these.
  struct GivenUp {
    BOOL watching = FALSE;
    DWORD afterId = 0;  // ids the client had seen before it went
    DWORD authorId = 0;
    CString subject, text;
  } givenUp_;
  // Where its copy would stand.
  CItemRef givenUpParent_;
  // The line dropped: a question about the text has nothing left to ask.
  BOOL lineLost_ = FALSE;
};

class CNewSubjectWnd : public CComposeWnd {
 public:
  // container: the postbox the discussion goes under when no folder or
  // document is given.
  CNewSubjectWnd(CMessageList* opener, CClientSession* session, CItem* container, CItem* folder,
                 const CString& initialText);
  ~CNewSubjectWnd() override;

  CPolyChild* createPanel(int index) override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  CEdit* spellExtraEdit() override { return &subjectEdit_; }
  CItem* getSection() override;
  int beginBulletin() override;
  void endBulletin(int saved) override;
  BOOL allowsBulletin() override;
  const int* panelKinds(int& count) override;
  void sessionClosing(int lost) override;

  BOOL participantMode() const { return participantMode_; }
  CEdit& subjectEdit() { return subjectEdit_; }
  // Splits an initial text into subject and message: the first line (at
  // most 60 characters) and the rest.
  static void splitInitialText(const CString& text, CString& subject, CString& message);

 protected:
  afx_msg void OnSubjectChange();
  DECLARE_MESSAGE_MAP()

 private:
  void loadTemplateBulletin();

  CEdit subjectEdit_;
  CWnd subjectCaption_;
  CItemRef container_;
  CItemRef folder_;
  BOOL participantMode_ = FALSE;
};

// The open reply to the item in the session, if any, back on the screen
// and active (restored when it was minimized); null when there is none.
CComposeWnd* showOpenReplyWindow(CClientSession* session, CItem* target);
// Reply: fetches the target's content first; no window when that fails.
CComposeWnd* openReplyWindow(CMessageList* opener, CClientSession* session, CItem* target,
                             const CString& initialText);
CNewSubjectWnd* openNewSubjectWindow(CMessageList* opener, CClientSession* session, CItem* container,
                                     CItem* folder, const CString& initialText);
