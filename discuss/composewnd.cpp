#include "discuss/composewnd.h"

#include <cstring>

#include "discuss/composeresources.h"
#include "discuss/hitlists.h"
#include "discuss/messagelist.h"
#include "discuss/spellsession.h"
#include "items/fileitems.h"
#include "items/postitem.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/clipboard.h"
#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "protocol/logon.h"
#include "protocol/posting.h"
#include "protocol/results.h"
#include "protocol/uploadjob.h"
#include "shell/heldboxes.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/windowwaits.h"

namespace {

// Posted to the window itself when there is no main frame to ask.
constexpr UINT kLostHereMessage = WM_USER + 21;
// Looks for the copy of a post given up on, this often.
constexpr UINT_PTR kGivenUpTimer = 0x6770;
constexpr UINT kGivenUpLookMs = 1000;
constexpr int kAttachmentUploadMode = 3;
// What a request carries beside its texts, its recipients' ids and its
// files' records: opcode, job id, the post header and the record's fields.
constexpr int kPostOverhead = 64;
constexpr int kFileRecordSize = 24;
const int kReplyKinds[] = {CComposeWnd::kPanelAttach, CComposeWnd::kPanelSpell, CComposeWnd::kPanelFyi,
                           CComposeWnd::kPanelOptions, CComposeWnd::kPanelOriginal};

constexpr UINT kYesNoQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

int askYesNo(HWND owner, UINT textId) {
  return ownMessageBox(owner, MAKEINTRESOURCE(textId), MAKEINTRESOURCE(kProductNameId), kYesNoQuestion, nullptr,
                       nullptr, 0, nullptr);
}

// A question about the post under way: withdrawn (0) once it is answered.
int askWhilePostUnanswered(CComposeWnd* window, UINT textId, BOOL (*unanswered)(void*)) {
  return askOwnWhileHolds(window->m_hWnd, MAKEINTRESOURCE(textId), MAKEINTRESOURCE(kProductNameId), kYesNoQuestion,
                          unanswered, window);
}

void copyTextToClipboard(HWND owner, const CString& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  const int n = text.GetLength();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size_t(n) + 1)) {
    if (char* p = static_cast<char*>(GlobalLock(mem))) {
      memcpy(p, static_cast<LPCSTR>(text), size_t(n) + 1);
      GlobalUnlock(mem);
      if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
}

CItem* threadRootOf(CItem* item) {
  for (CItem* n = item; isNode(n); n = n->getParent())
    if (n->isThreadRoot()) return n;
  return item;
}

CString textOf(CItem* item) {
  auto* post = dynamic_cast<CPostItem*>(item);
  return post ? post->getText() : CString();
}
CString subjectOf(CItem* item) {
  auto* post = dynamic_cast<CPostItem*>(item);
  return post ? post->getSubject() : item ? item->getTitle() : CString();
}

CSectionItem* sectionOf(CComposeWnd* owner) { return dynamic_cast<CSectionItem*>(owner->getSection()); }

}  // namespace

// --- options page --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CComposeOptionsPage, CPolyChild)
  ON_BN_CLICKED(kIdBulletin, OnBulletinClicked)
END_MESSAGE_MAP()

BOOL CComposeOptionsPage::OnInitDialog() {
  CPolyChild::OnInitDialog();
  CSectionItem* section = sectionOf(owner_);
  const WORD flags = section ? section->sectionFlags : 0;
  const BOOL exempt = section && (section->rights & 0x40);
  // The section flags word: 0x0001 anonymous postings, 0x0002 bulletins.
  const BOOL bulletins = ((flags & 0x0002) || exempt) && owner_->allowsBulletin();
  const BOOL anonymousOk = anonymousPostingAllowed && ((flags & 0x0001) || exempt);
  CWnd* bulletin = GetDlgItem(kIdBulletin);
  CWnd* anon = GetDlgItem(kIdAnonymous);
  if (bulletin) bulletin->EnableWindow(bulletins);
  if (anon) anon->EnableWindow(anonymousOk);
  if (CWnd* accept = GetDlgItem(kIdAcceptReplies)) accept->EnableWindow(FALSE);
  if (bulletins && bulletin)
    focusControl(bulletin);
  else if (anonymousOk && anon)
    focusControl(anon);
  return FALSE;
}

void CComposeOptionsPage::DoDataExchange(CDataExchange* dx) {
  CPolyChild::DoDataExchange(dx);
  DDX_Check(dx, kIdAnonymous, anonymous);
  DDX_Check(dx, kIdBulletin, bulletin);
  DDX_Check(dx, kIdAcceptReplies, acceptReplies);
}

void CComposeOptionsPage::OnBulletinClicked() {
  if (savedMark == -1) return;
  UpdateData(TRUE);
  if (bulletin) {
    savedMark = owner_->beginBulletin();
  } else {
    owner_->endBulletin(savedMark);
    savedMark = 0;
  }
}

// --- original message page -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COriginalMessagePage, CPolyChild)
  ON_BN_CLICKED(kIdInfo, OnInfo)
END_MESSAGE_MAP()

BOOL COriginalMessagePage::OnInitDialog() {
  CItem* target = owner_->target();
  CUser* who = target ? target->getAuthor() : nullptr;
  author = who ? who->displayName(8) : CString();
  CPolyChild::OnInitDialog();
  // An outside user sees no one's details.
  CClientSession* session = owner_->composeSession();
  CClientConnection* connection = session ? session->connection() : nullptr;
  CUser* me = connection ? connection->currentUser() : nullptr;
  if (CWnd* info = GetDlgItem(kIdInfo)) info->EnableWindow(!(me && me->option40));
  if (target) original.SetWindowText(textOf(target));
  return FALSE;
}

void COriginalMessagePage::DoDataExchange(CDataExchange* dx) {
  CPolyChild::DoDataExchange(dx);
  if (!original.m_hWnd) DDX_Control(dx, kIdOriginalText, original);
  DDX_Text(dx, kIdAuthor, author);
}

void COriginalMessagePage::OnInfo() {
  CItem* target = owner_->target();
  CUser* who = target ? target->getAuthor() : nullptr;
  if (!who) return;
  CItemRef hold(target);
  // One dialog at a time: the button waits for the fetch and the dialog.
  CWnd* button = GetDlgItem(kIdInfo);
  HWND info = button ? button->m_hWnd : nullptr;
  if (info) ::EnableWindow(info, FALSE);
  showUserInformation(this, owner_->composeSession(), who->getId());
  // The window may have closed meanwhile (a lost connection): only the
  // button's handle is asked again.
  if (info && ::IsWindow(info)) ::EnableWindow(info, TRUE);
}

// --- compose window ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CComposeWnd, CTabbedPoly)
  ON_EN_CHANGE(kIdMessageEdit, OnMessageChange)
  ON_BN_CLICKED(kIdMarkBox, OnMarkClicked)
  ON_MESSAGE(kLostHereMessage, OnLostHere)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CComposeWnd::CComposeWnd(CMessageList* opener, CClientSession* session, CItem* target, const CString& initialText)
    : CSessionListener(session),
      opener_(opener),
      target_(target),
      options_(this),
      original_(this),
      initialText_(initialText) {
  addComposeResources();
  m_autoDelete = TRUE;
  if (opener_) openerWindow_ = opener_->m_hWnd;
  tabTitles_.LoadString(kStrReplyTabs);
  fileWord_.LoadString(kStrAttachment);
  filesWord_.LoadString(kStrAttachments);
  attach_.setComposeOwner(this);
  spell_.setComposeOwner(this);
}

CComposeWnd::~CComposeWnd() {
  delete picker_;
  picker_ = nullptr;
}

const int* CComposeWnd::panelKinds(int& count) {
  count = int(std::size(kReplyKinds));
  return kReplyKinds;
}

CString CComposeWnd::attachmentLabel(int files) {
  CString one, many;
  one.LoadString(kStrAttachment);
  many.LoadString(kStrAttachments);
  if (files <= 0) return "  " + many + "  ";
  if (files == 1) return "1 " + one;
  CString n;
  n.Format("%d ", files);
  return n + many;
}

CString CComposeWnd::trimMessageText(const CString& text) {
  const char* s = text;
  int a = 0, e = text.GetLength();
  while (a < e && (s[a] == '\r' || s[a] == '\n')) ++a;
  while (e > a && (s[e - 1] == '\r' || s[e - 1] == '\n' || s[e - 1] == '\t' || s[e - 1] == ' ')) --e;
  return text.Mid(a, e - a);
}

void CComposeWnd::rebuildTabText() {
  const int at = tabTitles_.Find('%');
  tabText_ = at < 0 ? tabTitles_
                    : tabTitles_.Left(at) + attachmentLabel(attach_.fileCount()) + tabTitles_.Mid(at + 1);
  if (!m_hWnd) return;
  int count = 0;
  const int* kinds = panelKinds(count);
  for (int i = 0; i < count; ++i)
    if (kinds[i] == kPanelAttach) invalidateTab(i);
  UpdateWindow();
}

CItem* CComposeWnd::getSection() {
  for (CItem* n = target_.get(); isNode(n); n = n->getParent())
    if (n->getKind() == kKindSection) return n;
  return nullptr;
}

CPolyChild* CComposeWnd::createPanel(int index) {
  int count = 0;
  const int* kinds = panelKinds(count);
  if (index < 0 || index >= count) return nullptr;
  CPolyChild* page = nullptr;
  UINT templateId = 0;
  switch (kinds[index]) {
    case kPanelAttach:
      page = &attach_;
      templateId = kAttachPageId;
      break;
    case kPanelSpell:
      page = &spell_;
      templateId = kSpellPageId;
      break;
    case kPanelFyi:
      if (!picker_) picker_ = new CPickerPage(session());
      page = picker_;
      templateId = kPickerPageId;
      break;
    case kPanelOptions:
      page = &options_;
      templateId = kOptionsPageId;
      break;
    case kPanelOriginal:
      page = &original_;
      templateId = kOriginalPageId;
      break;
    default:
      return nullptr;
  }
  return page->attach(this, templateId) ? page : nullptr;
}

BOOL CComposeWnd::OnInitDialog() {
  SendDlgItemMessage(kIdMessageEdit, EM_LIMITTEXT, kTextLimit, 0);
  CItem* root = threadRootOf(target_.get());
  threadRoot_.assignPtr(root);
  markValue_ = root ? root->markLevel() : 0;
  if (markValue_ != 0) alreadyMarked_ = TRUE;
  CTabbedPoly::OnInitDialog();
  if (alreadyMarked_)
    if (CWnd* box = GetDlgItem(kIdMarkBox)) box->EnableWindow(FALSE);
  rebuildTabText();
  CString title;
  title.LoadString(kStrReplyTitle);
  SetWindowText(title);
  if (root) subjectLabel_.SetWindowText(subjectOf(root));
  messageEdit_.SetWindowText(initialText_);
  focusControl(&messageEdit_);
  return FALSE;
}

void CComposeWnd::DoDataExchange(CDataExchange* dx) {
  CTabbedPoly::DoDataExchange(dx);
  if (!messageEdit_.m_hWnd) DDX_Control(dx, kIdMessageEdit, messageEdit_);
  if (!subjectLabel_.m_hWnd) DDX_Control(dx, kIdSubjectLabel, subjectLabel_);
  int marked = markValue_ != 0;
  DDX_Check(dx, kIdMarkBox, marked);
  if (dx->m_bSaveAndValidate) markValue_ = marked ? 2 : 0;
}

BOOL CComposeWnd::handleTabKey(HWND child) {
  const BOOL modifiers = (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_SHIFT) & 0x8000);
  if (child == messageEdit_.m_hWnd && !modifiers) {
    messageEdit_.ReplaceSel("\t", TRUE);
    return TRUE;
  }
  return CTabbedPoly::handleTabKey(child);
}

void CComposeWnd::OnMessageChange() {
  if (spell_.m_hWnd) spell_.onTextChanged();
}

BOOL CComposeWnd::pickerHoldsPost() {
  if (!picker_) return FALSE;
  if (picker_->isWaiting()) {
    // The post goes ahead with the recipients chosen so far; a name typed
    // but not yet found in the list would be lost, so that is said instead.
    if (!picker_->hasPendingName()) return FALSE;
    showMessageById(kStrListStillComing, kProductNameId, m_hWnd);
    return TRUE;
  }
  return picker_->commitPendingName();
}

CPtrArray* CComposeWnd::copyRecipients() { return picker_ ? picker_->copySelected() : nullptr; }

BOOL CComposeWnd::refusedAsTooLong(CReplyItem* item, const CPtrArray* recipients) {
  int size = kPostOverhead + item->subject.GetLength() + item->text.GetLength();
  if (recipients) size += 4 * int(recipients->GetSize()) + 2;
  for (int i = 0; i < attach_.fileCount(); ++i) size += kFileRecordSize + attach_.displayName(i).GetLength();
  // The post counts its files in one byte: more cannot be sent either.
  if (size <= int(CEnvelope::kMaxPacket) && attach_.fileCount() <= CReplyItem::kMaxAttachments) return FALSE;
  showMessageById(kStrPostTooLong, kProductNameId, m_hWnd);
  return TRUE;
}

int CComposeWnd::postAndWait(CItem* parent, CReplyItem* item, WORD flags, CPtrArray* recipients) {
  CClientSession* s = session();
  if (!s) {
    CItem::release(item);
    releaseParticipants(recipients);
    return -1;
  }
  // The post given up on before turned out stored: that is settled instead.
  if (CItem* stored = givenUp_.watching ? findGivenUpCopy() : nullptr) {
    CItem::release(item);
    releaseParticipants(recipients);
    settleStoredCopy(stored);
    return -1;
  }
  // What the post is known by, should the user give it up and the server
  // store it all the same.
  GivenUp sent;
  if (CClientConnection* connection = s->connection()) {
    sent.afterId = connection->highestSeenId;
    CUser* me = connection->currentUser();
    // An anonymous post names no author to know it by.
    sent.authorId = me && !(flags & kPostAnonymous) ? me->getId() : 0;
  }
  sent.subject = item->subject;
  sent.text = item->text;
  givenUp_ = GivenUp();
  givenUpParent_.release();
  KillTimer(kGivenUpTimer);
  gaveUp_ = FALSE;
  if (CWnd* post = GetDlgItem(IDOK)) post->EnableWindow(FALSE);
  posting_ = TRUE;
  // The wait is the window's: its close can give the post up. The window
  // may go while the answer is awaited (its session's end, a lost line);
  // its object stays until the handler that posts has returned.
  const int accepted = s->submitItem(parent, item, flags, recipients, TRUE, 3, m_hWnd, &postStatus_);
  posting_ = FALSE;
  if (!m_hWnd) return -1;
  // The session went: the lost-connection notice is on its way.
  if (!session()) return -1;
  if (accepted) return 1;
  if (gaveUp_) {
    // Cancelled unanswered, it may be stored all the same: a second Post
    // would make it twice. The window looks out for its copy.
    givenUp_ = sent;
    givenUp_.watching = TRUE;
    givenUpParent_.assignPtr(parent);
    SetTimer(kGivenUpTimer, kGivenUpLookMs, nullptr);
  }
  // Refused: the server's message shows, everything the user wrote stays.
  if (CWnd* post = GetDlgItem(IDOK)) post->EnableWindow(TRUE);
  focusControl(&messageEdit_);
  return 0;
}

BOOL CComposeWnd::sessionOwnsOpener() {
  return opener_ && openerWindow_ && ::IsWindow(openerWindow_) &&
         CWnd::FromHandlePermanent(openerWindow_) == opener_ && opener_->session() == session();
}

void CComposeWnd::OnOK() {
  if (posting_ || pickerHoldsPost()) return;
  CString text;
  messageEdit_.GetWindowText(text);
  text = trimMessageText(text);
  if (text.IsEmpty()) {
    showMessageById(kStrNeedText, kProductNameId, m_hWnd);
    focusControl(&messageEdit_);
    return;
  }
  auto* item = new CReplyItem;
  item->text = text;
  if (options_.m_hWnd) options_.UpdateData(TRUE);
  UpdateData(TRUE);
  CPtrArray* recipients = copyRecipients();
  if (refusedAsTooLong(item, recipients)) {
    CItem::release(item);
    releaseParticipants(recipients);
    return;
  }
  attach_.attachFilesTo(item);
  WORD flags = 0;
  if (!alreadyMarked_) flags |= WORD((markValue_ & 3) << 2);
  if (options_.anonymous) flags |= kPostAnonymous;
  CItem* target = target_.get();
  if (postAndWait(target, item, flags, recipients) != 1) return;
  if (sessionOwnsOpener() && target && !opener_->isExpanded(target)) opener_->setRowExpanded(target, TRUE, TRUE);
  if (!alreadyMarked_ && markValue_ != 0 && threadRoot_.get()) threadRoot_->showMarkLevel(markValue_);
  if (sessionOwnsOpener()) opener_->resetLines();
  DestroyWindow();
}

BOOL CComposeWnd::holdsWork() {
  if (!m_hWnd) return FALSE;
  CString text;
  messageEdit_.GetWindowText(text);
  CString subject;
  if (CEdit* extra = spellExtraEdit(); extra && extra->m_hWnd) extra->GetWindowText(subject);
  subject.TrimLeft();
  subject.TrimRight();
  // A typed subject is work too.
  return !trimMessageText(text).IsEmpty() || attach_.fileCount() > 0 || !subject.IsEmpty();
}

BOOL CComposeWnd::agreesToClose() {
  if (!m_hWnd || (!posting_ && !holdsWork())) return TRUE;
  HWND self = m_hWnd;
  // The question is about this window's text: it shows over it, in front.
  bringForward();
  // A post under way may not be stored once the session goes: the user is
  // told so before the close goes on.
  int answer = posting_ ? askWhilePostUnanswered(this, kStrPostUnderWay, postUnanswered) : 0;
  // Gone meanwhile: nothing of it is left to lose.
  if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return TRUE;
  if (answer == 0) {
    // The server answered while the question was up (or before it): a
    // stored post leaves nothing to lose; a refused one leaves its text.
    if (posting_ && postStatus_ == 0) return TRUE;
    if (!holdsWork()) return TRUE;
    answer = askCancelWhileLineHolds();
    if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return TRUE;
    if (answer == 0 && lineLost_) {
      // The line dropped while the question was up: the box that says so
      // and the offer of the text, held behind the question, come now,
      // before the close takes the window.
      showHeldNow();
      if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return TRUE;
      onConnectionLost();
      return TRUE;
    }
  }
  return answer == IDYES;
}

BOOL CComposeWnd::lineHolds(void* self) { return !static_cast<CComposeWnd*>(self)->lineLost_; }

int CComposeWnd::askCancelWhileLineHolds() {
  return askOwnWhileHolds(m_hWnd, MAKEINTRESOURCE(kStrCancelCompose), MAKEINTRESOURCE(kProductNameId),
                          kYesNoQuestion, lineHolds, this);
}

BOOL CComposeWnd::postUnanswered(void* self) {
  auto* window = static_cast<CComposeWnd*>(self);
  return window->posting_ && window->postStatus_ == kStatusPending;
}

void CComposeWnd::bringForward() {
  if (!m_hWnd) return;
  if (IsIconic()) ShowWindow(SW_RESTORE);
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  ::SetActiveWindow(m_hWnd);
}

void CComposeWnd::offerToGiveUp() {
  HWND self = m_hWnd;
  const int answer = askWhilePostUnanswered(this, kStrGiveUpPost, postUnanswered);
  if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return;
  // The answer came while the question was up: it went, nothing to give up.
  if (answer != IDYES || !postUnanswered(this)) return;
  // The post's wait ends and cancels the request; the window keeps what the
  // user wrote, with Post enabled again.
  gaveUp_ = TRUE;
  endOwnWindowWaits(self);
}

CItem* CComposeWnd::findGivenUpCopy() {
  CItem* parent = givenUpParent_.get();
  if (!givenUp_.watching || !session() || !isNode(parent) || parent->isGone()) return nullptr;
  for (CItem* c = parent->getFirstChild(); isNode(c); c = c->getNextSibling()) {
    auto* post = dynamic_cast<CPostItem*>(c);
    if (!post || c->getId() <= givenUp_.afterId) continue;
    CUser* author = c->getAuthor();
    if (givenUp_.authorId && (!author || author->getId() != givenUp_.authorId)) continue;
    if (!givenUp_.subject.IsEmpty() && post->getSubject() != givenUp_.subject) continue;
    // A list brings the start of a text only.
    const CString text = post->getText();
    if (text.IsEmpty() || givenUp_.text.Left(text.GetLength()) != text) continue;
    return c;
  }
  return nullptr;
}

void CComposeWnd::OnTimer(UINT_PTR id) {
  if (id != kGivenUpTimer) {
    CTabbedPoly::OnTimer(id);
    return;
  }
  // What comes from outside the user's action waits for his answer.
  if (posting_ || questionBeingAnswered()) return;
  if (CItem* stored = findGivenUpCopy()) settleStoredCopy(stored);
}

void CComposeWnd::settleStoredCopy(CItem* stored) {
  CItemRef hold(stored);
  givenUp_.watching = FALSE;
  givenUpParent_.release();
  KillTimer(kGivenUpTimer);
  HWND self = m_hWnd;
  bringForward();
  const int files = attach_.fileCount();
  if (files == 0) {
    ownMessageBox(self, MAKEINTRESOURCE(kStrStoredAfterAll), MAKEINTRESOURCE(kProductNameId),
                  MB_OK | MB_ICONINFORMATION, nullptr, nullptr, 0, nullptr);
  } else {
    CString names;
    for (int i = 0; i < files; ++i) names += (i ? ", " : "") + attach_.displayName(i);
    CString format, text;
    format.LoadString(kStrStoredFilesNotSent);
    text.Format(format, static_cast<LPCSTR>(names));
    const int answer = ownMessageBox(self, text, MAKEINTRESOURCE(kProductNameId), MB_YESNO | MB_ICONQUESTION,
                                     nullptr, nullptr, 0, nullptr);
    if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return;
    if (answer == IDYES) sendFilesTo(stored);
  }
  if (::IsWindow(self) && CWnd::FromHandlePermanent(self) == this) DestroyWindow();
}

void CComposeWnd::sendFilesTo(CItem* stored) {
  CClientSession* s = session();
  // The copy's file records come with its details.
  if (!s || stored->isGone() || !s->fetchItem(stored, 2, m_hWnd) || !m_hWnd || stored->isGone()) return;
  s = session();
  CClientConnection* connection = s ? s->connection() : nullptr;
  auto* post = dynamic_cast<CPostItem*>(stored);
  if (!connection || !post) return;
  // The draft's files go to the copy's records of the same names.
  std::vector<CFileHolderItem*> files;
  for (int i = 0; CItem* record = post->getAttachment(i); ++i) {
    auto* file = dynamic_cast<CFileItem*>(record);
    if (!file) continue;
    for (int j = 0; j < attach_.fileCount(); ++j) {
      if (attach_.displayName(j) != file->fileName) continue;
      auto* upload = new CFileItem;
      upload->setId(file->getId());
      upload->fileName = file->fileName;
      upload->localPath = attach_.paths()[j];
      CFileStatus status;
      if (CFile::GetStatus(upload->localPath, status)) upload->fileSize = DWORD(status.m_size);
      files.push_back(upload);
      break;
    }
  }
  const BOOL started = !files.empty() && startPostUploads(connection, files, nullptr, 0, kAttachmentUploadMode);
  for (CFileHolderItem* file : files) CItem::release(file);
  if (!started && m_hWnd) showMessageById(kStrStoredFilesFailed, kProductNameId, m_hWnd);
}

void CComposeWnd::OnCancel() {
  if (posting_) {
    offerToGiveUp();
    return;
  }
  if (holdsWork()) {
    HWND self = m_hWnd;
    // A drop of the line withdraws the question: its own handling offers the text.
    if (askCancelWhileLineHolds() != IDYES) return;
    if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return;
  }
  // A wait of the FYI tab for the user list ends with the window.
  DestroyWindow();
}

void CComposeWnd::sessionClosing(int lost) {
  target_.release();
  threadRoot_.release();
  givenUpParent_.release();
  session_ = nullptr;
  if (!m_hWnd) return;
  if (!lost) {
    // A post's wait ends with the window.
    DestroyWindow();
    return;
  }
  lineLost_ = TRUE;
  if (!postToMainFrame(kComposeLostMessage, WPARAM(m_hWnd), LPARAM(static_cast<CWnd*>(this))))
    PostMessage(kLostHereMessage, 0, 0);
}

LRESULT CComposeWnd::OnLostHere(WPARAM, LPARAM) {
  onConnectionLost();
  return 0;
}

void CComposeWnd::onConnectionLost() {
  // Also under a post's wait: the window goes, which ends that wait.
  if (!m_hWnd) return;
  CString text;
  messageEdit_.GetWindowText(text);
  text = trimMessageText(text);
  // A window with only its subject typed offers the subject: it does not
  // go without a word, taking what was typed with it.
  if (text.IsEmpty()) {
    if (CEdit* subject = spellExtraEdit(); subject && subject->m_hWnd) subject->GetWindowText(text);
    text.TrimLeft();
    text.TrimRight();
  }
  if (!text.IsEmpty()) {
    HWND self = m_hWnd;
    const int answer = askYesNo(m_hWnd, kStrLostCompose);
    if (!::IsWindow(self)) return;
    if (answer == IDYES) copyTextToClipboard(m_hWnd, text);
  }
  DestroyWindow();
}


// --- opening -------------------------------------------------------------------------------------

namespace {
template <class W>
W* createCompose(W* wnd, CMessageList* opener) {
  CWnd* parent = opener ? opener->GetParent() : nullptr;
  HWND made = nullptr;
  if (!wnd->create(kComposeTemplateId, parent, FALSE)) return nullptr;  // it deleted itself
  made = wnd->m_hWnd;
  ::SetWindowPos(made, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
  return wnd;
}
}  // namespace

CComposeWnd* showOpenReplyWindow(CClientSession* session, CItem* target) {
  if (!session || !target) return nullptr;
  for (HWND h = ::GetTopWindow(nullptr); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    auto* reply = dynamic_cast<CComposeWnd*>(CWnd::FromHandlePermanent(h));
    if (!reply || dynamic_cast<CNewSubjectWnd*>(reply) || reply->composeSession() != session ||
        reply->target() != target)
      continue;
    if (reply->IsIconic()) reply->ShowWindow(SW_RESTORE);
    reply->SetActiveWindow();
    return reply;
  }
  return nullptr;
}

CComposeWnd* openReplyWindow(CMessageList* opener, CClientSession* session, CItem* target,
                             const CString& initialText) {
  if (!session || !target || !session->fetchItem(target, 2)) return nullptr;
  addComposeResources();
  return createCompose(new CComposeWnd(opener, session, target, initialText), opener);
}

CNewSubjectWnd* openNewSubjectWindow(CMessageList* opener, CClientSession* session, CItem* container,
                                     CItem* folder, const CString& initialText) {
  if (!session || !container) return nullptr;
  addComposeResources();
  return createCompose(new CNewSubjectWnd(opener, session, container, folder, initialText), opener);
}
