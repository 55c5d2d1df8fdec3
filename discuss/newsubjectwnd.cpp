/*
 * Runs the compose window for a new discussion: it turns the subject, message and options into a
 * participant subject, a bulletin or a plain subject and posts that in a postbox, or in a folder
 * or document when one is given. The constructor settles participantMode_, which then picks the
 * tabs, the panels and the kind of item, and it may fetch a template as the first text.
 * OnInitDialog splits that text over the two fields; OnOK checks them, posts, waits, refreshes the
 * opener and closes the window.
 */
#include "discuss/composeresources.h"
#include "discuss/composewnd.h"
#include "discuss/messagelist.h"
#include "items/postitem.h"
#include "items/replyitem.h"
#include "protocol/connection.h"
#include "protocol/posting.h"
#include "shell/messagebox.h"
#include "discuss/waitcursor.h"

namespace {

const int kNormalKinds[] = {CComposeWnd::kPanelAttach, CComposeWnd::kPanelSpell, CComposeWnd::kPanelFyi,
                            CComposeWnd::kPanelOptions};
// Tab 0 is the participants picker, kept where the FYI picker would be.
const int kParticipantKinds[] = {CComposeWnd::kPanelFyi, CComposeWnd::kPanelAttach, CComposeWnd::kPanelSpell,
                                 CComposeWnd::kPanelOptions};
constexpr int kSubjectMax = 60;
const char kTemplateMark[] = "<TEMPLATE>";

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

BOOL isMarkableKind(BYTE kind) {
  return kind == kKindSection || kind == kKindSubject || kind == kKindBulletin || kind == kKindFolder ||
         kind == kKindDocument;
}

}  // namespace

BEGIN_MESSAGE_MAP(CNewSubjectWnd, CComposeWnd)
  ON_EN_CHANGE(kIdSubjectEdit, OnSubjectChange)
END_MESSAGE_MAP()

CNewSubjectWnd::CNewSubjectWnd(CMessageList* opener, CClientSession* session, CItem* container, CItem* folder,
                               const CString& initialText)
    : CComposeWnd(opener, session, nullptr, initialText), container_(container), folder_(folder) {
  CClientConnection* connection = session ? session->connection() : nullptr;
  CItem* personal = connection ? connection->specialRecord() : nullptr;
  CItem* parent = container ? nodeOrNull(container->getParent()) : nullptr;
  // True when the container sits directly under the connection's special record; without a
  // session, a connection or a parent it is false.
  participantMode_ = personal && parent && parent->getId() == personal->getId();
  tabTitles_.LoadString(participantMode_ ? kStrParticipantTabs : kStrSubjectTabs);
  if (initialText_.IsEmpty() && !folder) loadTemplateBulletin();
}

CNewSubjectWnd::~CNewSubjectWnd() = default;

void CNewSubjectWnd::loadTemplateBulletin() {
  CClientSession* s = session();
  CItem* box = container_.get();
  if (!s || !box) return;
  CItemRef first;
  s->getFirstChild(first, box);
  CItem* item = first.get();
  if (!isNode(item) || item->getKind() != kKindBulletin) return;
  auto* bulletin = dynamic_cast<CPostItem*>(item);
  if (!bulletin) return;
  // Ten characters are the length of kTemplateMark; the upper-casing below lets "<template>
  // Weekly" match as well.
  CString head = bulletin->getSubject().Left(10);
  head.MakeUpper();
  if (head != kTemplateMark || !s->fetchItem(item, 2)) return;
  // The leading line end makes splitInitialText break at 0, so the subject stays empty and the
  // template lands in the message.
  initialText_ = "\n" + bulletin->getText();
}

const int* CNewSubjectWnd::panelKinds(int& count) {
  count = 4;
  return participantMode_ ? kParticipantKinds : kNormalKinds;
}

CPolyChild* CNewSubjectWnd::createPanel(int index) {
  if (participantMode_ && index == 0) {
    if (!picker_) picker_ = new CParticipantsPage(session());
    return picker_->attach(this, kPickerPageId) ? picker_ : nullptr;
  }
  return CComposeWnd::createPanel(index);
}

CItem* CNewSubjectWnd::getSection() {
  CItem* box = container_.get();
  return box ? nodeOrNull(box->getParent()) : nullptr;
}

BOOL CNewSubjectWnd::allowsBulletin() { return folder_.isNull() && !participantMode_; }

int CNewSubjectWnd::beginBulletin() {
  // Reads the box first, so that saved is the user's latest choice. The caller hands it back to
  // endBulletin, which shows it and enables the box again.
  UpdateData(TRUE);
  const int saved = markValue_;
  markValue_ = 0;
  if (CWnd* box = GetDlgItem(kIdMarkBox)) box->EnableWindow(FALSE);
  UpdateData(FALSE);
  return saved;
}

void CNewSubjectWnd::endBulletin(int saved) {
  markValue_ = saved;
  UpdateData(FALSE);
  if (CWnd* box = GetDlgItem(kIdMarkBox)) box->EnableWindow(TRUE);
}

void CNewSubjectWnd::splitInitialText(const CString& text, CString& subject, CString& message) {
  int b = text.Find('\n');
  const int c = text.Find('\r');
  // In "Hello\r\nBody" the '\r' at 5 comes before the '\n' at 6, so the subject ends at 5 and both
  // characters are skipped later. A '\r' in a text without '\n' doesn't count as a line end here.
  if (c >= 1 && c < b) b = c;
  const int n = text.GetLength();
  // A first line longer than 60 is cut there, and what follows opens the message.
  if (b > kSubjectMax || (b < 0 && n > kSubjectMax)) b = kSubjectMax;
  if (b < 0) {
    subject = text;
    message.Empty();
    return;
  }
  subject = text.Left(b);
  int rest = b;
  while (rest < n && (text[rest] == '\r' || text[rest] == '\n')) ++rest;
  message = text.Mid(rest);
}

void CNewSubjectWnd::DoDataExchange(CDataExchange* dx) {
  CComposeWnd::DoDataExchange(dx);
  // The exchange runs at every UpdateData, but a control is bound only once.
  if (!subjectEdit_.m_hWnd) DDX_Control(dx, kIdSubjectEdit, subjectEdit_);
  if (!subjectCaption_.m_hWnd) DDX_Control(dx, kIdSubjectCaption, subjectCaption_);
}

BOOL CNewSubjectWnd::OnInitDialog() {
  SendDlgItemMessage(kIdMessageEdit, EM_LIMITTEXT, kTextLimit, 0);
  CItem* folder = folder_.get();
  // A new discussion inside something already marked starts unmarked.
  int level = 0;
  // Climbs until a markable item has a level, going no higher than the section: a marked ancestor
  // gives 0, none gives 2.
  for (CItem* n = folder ? folder : container_.get(); isNode(n) && level == 0; n = n->getParent()) {
    if (isMarkableKind(n->getKind())) level = n->markLevel();
    if (n->getKind() == kKindSection) break;
  }
  // Set before the base OnInitDialog, whose data exchange shows it in the window.
  markValue_ = level != 0 ? 0 : 2;
  CTabbedPoly::OnInitDialog();
  rebuildTabText();
  if (folder) {
    // The name as its row shows it: a folder's subject, a document's file
    // name (its title would add ": " and the description).
    auto* named = dynamic_cast<CContentItem*>(folder);
    const CString name = named ? named->getLabel() : folder->getTitle();
    CString title;
    title.Format(CString(MAKEINTRESOURCE(folder->getKind() == kKindFolder ? kStrInFolder : kStrInDocument)),
                 static_cast<LPCSTR>(name));
    SetWindowText(title);
  }
  subjectLabel_.ShowWindow(SW_HIDE);
  subjectEdit_.ShowWindow(SW_SHOW);
  CString caption;
  caption.LoadString(kStrSubjectCaption);
  subjectCaption_.SetWindowText(caption);
  CString subject, message;
  splitInitialText(initialText_, subject, message);
  subjectEdit_.SetWindowText(subject);
  messageEdit_.SetWindowText(message);
  focusControl(&subjectEdit_);
  return FALSE;
}

void CNewSubjectWnd::OnSubjectChange() {
  if (spell_.m_hWnd) spell_.onTextChanged();
}

void CNewSubjectWnd::sessionClosing(int lost) {
  folder_.release();
  container_.release();
  CComposeWnd::sessionClosing(lost);
}

void CNewSubjectWnd::OnOK() {
  // posting_ stops a second OK while the first still waits in postAndWait.
  if (posting_ || pickerHoldsPost()) return;
  UpdateData(TRUE);
  if (options_.m_hWnd) options_.UpdateData(TRUE);
  CReplyItem* item;
  if (participantMode_)
    item = new CParticipantSubjectItem;
  else if (options_.bulletin)
    item = new CBulletinItem;
  else
    item = new CSubjectItem;
  CString text, subject;
  messageEdit_.GetWindowText(text);
  subjectEdit_.GetWindowText(subject);
  item->showMarkLevel(markValue_);
  item->text = trimMessageText(text);
  subject.TrimLeft();
  subject.TrimRight();
  item->subject = subject;
  if (item->text.IsEmpty()) {
    // OK with the focus in the subject and no message yet just moves on to the message, without a
    // warning.
    if (::GetFocus() != subjectEdit_.m_hWnd) showMessageById(kStrNeedText, kProductNameId, m_hWnd);
    focusControl(&messageEdit_);
    CItem::release(item);
    return;
  }
  if (subject.IsEmpty()) {
    showMessageById(kStrNeedSubject, kProductNameId, m_hWnd);
    focusControl(&subjectEdit_);
    CItem::release(item);
    return;
  }
  // Until postAndWait gets them, the item and the recipients are this method's to release, so the
  // early returns from here on free both.
  CPtrArray* recipients = copyRecipients();
  if (refusedAsTooLong(item, recipients)) {
    CItem::release(item);
    releaseParticipants(recipients);
    return;
  }
  attach_.attachFilesTo(item);
  // The mark value goes into bits 2 and 3: 2 becomes 8, 0 leaves them clear.
  WORD flags = WORD((markValue_ & 3) << 2);
  if (options_.anonymous) flags |= kPostAnonymous;
  const BOOL owns = sessionOwnsOpener();
  CItem* container = container_.get();
  CItem* folder = folder_.get();
  // Noted now, since the item is handed over before the answer is needed.
  const BOOL bulletin = item->getKind() == kKindBulletin;
  CItem* parent = folder ? folder : container;
  if (!folder) {
    CClientSession* s = session();
    if (owns && opener_->listSource() && s) {
      // The postbox's children are loaded before the new one is placed.
      CComposeWaitCursor wait;
      CItemRef n;
      opener_->listSource()->getFirstChild(n, container);
      while (n.get() && !s->isClosing()) {
        CItemRef next;
        opener_->listSource()->getNextSibling(next, n.get());
        n = next;
      }
    }
    // The session can close during the walk above; then there is nothing to post to and the window
    // goes.
    if (!session() || session()->isClosing()) {
      CItem::release(item);
      releaseParticipants(recipients);
      DestroyWindow();
      return;
    }
  }
  HWND self = m_hWnd;
  if (postAndWait(parent, item, flags, recipients) != 1) return;
  // Asked again because the opener may have gone during the wait.
  if (owns && sessionOwnsOpener()) {
    if (folder && !opener_->isExpanded(folder)) opener_->setRowExpanded(folder, TRUE, TRUE);
    CClientSession* s = session();
    // The record the opener lists its rows under: the section's postbox.
    CItem* root = opener_->rootRecord();
    if (!opener_->source()) {
      if (container) opener_->resetToRoot(nodeOrNull(container->getParent()));
    } else if (bulletin && s && root) {
      // After a bulletin the root's children are read afresh; the windows are told before the old
      // ones are released and again once the first is back.
      s->notifyWindows(root, CClientSession::kChangeReloadBegin);
      s->getPool()->releaseChildren(root);
      CItemRef first;
      s->getFirstChild(first, root);
      s->notifyWindows(root, CClientSession::kChangeReloadEnd);
    } else {
      opener_->resetLines();
    }
  }
  // The handle must still be a window and still belong to this object, since the window may have
  // been destroyed meanwhile.
  if (::IsWindow(self) && CWnd::FromHandlePermanent(self) == this) DestroyWindow();
}
