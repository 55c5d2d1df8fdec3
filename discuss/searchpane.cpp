/*
 * Turns what the user enters in the pane into one request body and hands it to the session's
 * connection. OnStart copies the controls into a SearchForm, adds the chosen authors and sections
 * by id, and sends only if buildSearchBody accepts the form. The same button stops a search, and
 * restoreStart brings the controls back after a stop or a failed send. setup must follow the
 * creation of the window, because it measures the bar and posts the message that leads to
 * OnSetupControls. The author entries carry references, which are given back when the window or
 * the pane goes.
 */
#include "discuss/searchpane.h"

#include <cstdlib>

#include "discuss/hitframes.h"
#include "discuss/hitresources.h"
#include "discuss/messagelist.h"
#include "discuss/selectsectiondlg.h"
#include "items/groupitem.h"
#include "items/item.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "shell/uiresources.h"

CString lastSearchText;
CString savedSearchText;

namespace {

constexpr WORD kDefaultHitLimit = 200, kLowestHitLimit = 10, kHighestHitLimit = 500;
// 0 means not read yet. It cannot clash with a real limit, since searchHitLimit stores nothing
// below 10.
WORD hitLimit = 0;
SelectAuthorsProc selectAuthors = nullptr;

// The controls Start disables while a search runs.
constexpr UINT kRunDisabled[] = {kIdSearchText, kIdPostedSince, kIdPostedBy, kIdInSection, kIdSearchMore,
                                 kIdGoTo,       kIdSortBy,      kIdBulletins, kIdMessages, kIdCurrent,
                                 kIdSections,   kIdUsers,       kIdFiles,     kIdNamed};
// The controls of the rows below the first.
constexpr UINT kLowerFirst = 204, kLowerLast = 216;
// The controls that take the small font.
constexpr UINT kSmallFont[] = {kIdSearchLabel, kIdSinceLabel, kIdSortLabel, kIdTypesGroup, kIdSearchStart,
                               kIdSearchMore,  kIdGoTo,       kIdPostedBy,  kIdInSection,  kIdCurrent};

CString loadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// The pane's list boxes are plain windows: they are filled by messages.
void resetList(HWND box) { ::SendMessageA(box, LB_RESETCONTENT, 0, 0); }
void addToList(HWND box, const CString& text) {
  ::SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LPCSTR(text)));
}

// Writes the count before the ids, so an empty list still takes its place in the body as a single
// 0.
void putIds(CFlat& body, const std::vector<DWORD>& ids) {
  body.putLong(DWORD(ids.size()));
  for (DWORD id : ids) body.putLong(id);
}

}  // namespace

void setSelectAuthorsProc(SelectAuthorsProc proc) { selectAuthors = proc; }
SelectAuthorsProc selectAuthorsProc() { return selectAuthors; }

// Anything but a whole number from 10 to 500 gives the default and is not moved to the nearest
// bound: "9", "501", "50x" and an empty value all become 200. The result is kept, so a later
// change of the INI file has no effect until resetSearchHitLimit is called.
WORD searchHitLimit() {
  if (hitLimit) return hitLimit;
  const CString text = CIniFile().getString(nullptr, "MaxSearchHits", "200");
  char* end = nullptr;
  const long value = strtol(LPCSTR(text), &end, 10);
  const BOOL number = end && end != LPCSTR(text) && *end == 0;
  hitLimit = number && value >= kLowestHitLimit && value <= kHighestHitLimit ? WORD(value) : kDefaultHitLimit;
  return hitLimit;
}

void resetSearchHitLimit() { hitLimit = 0; }

// Each failure returns before the first put, which is what leaves the body empty. The order of the
// puts is the layout of the request, so a field cannot be moved, left out or added on this side
// alone.
SearchCheck buildSearchBody(const SearchForm& form, DWORD limit, CFlat& body, CString& message) {
  body.reset();
  message.Empty();
  const BOOL anytime = form.postedSince.CompareNoCase("Anytime") == 0;
  // An empty text is refused only when messages are among the wanted kinds. With messages off, an
  // empty text and an empty date pass.
  if (form.text.IsEmpty() && form.messages) {
    if (form.postedSince.IsEmpty()) return SearchCheck::kNeedKeyword;
    if (anytime) return SearchCheck::kAnytimeTooBroad;
  }
  const BOOL range = !form.postedSince.IsEmpty() && !anytime;
  CDateExpr from, to;
  if (range) {
    from.parse(form.postedSince);
    if (from.errorCode()) {
      message = from.message();
      return SearchCheck::kBadFromDate;
    }
    // A rangeStart above 0 is the offset in the same string at which the second date begins. With
    // no second date the range runs from the first one up to now.
    if (from.rangeStart() > 0) {
      to.parse(LPCSTR(form.postedSince) + from.rangeStart());
      if (to.errorCode()) {
        message = to.message();
        return SearchCheck::kBadToDate;
      }
    } else {
      to.setTime(CTime::GetCurrentTime());
    }
  }
  body.putLong(form.sort == 1 ? 4 : 1);
  body.putShort(0);
  // Without a range the times are a plain 0: the time encoding would
  // raise 0 to its smallest value, which the server reads as a date.
  if (range) {
    body.putTime(from.getTime());
    body.putTime(to.getTime());
  } else {
    body.putLong(0);
    body.putLong(0);
  }
  body.putString(form.named);
  body.putNumber(form.files ? 1 : 0);
  body.putNumber(form.messages ? 1 : 0);
  body.putNumber(form.sections ? 1 : 0);
  body.putNumber(form.users ? 1 : 0);
  body.putNumber(form.bulletins ? 1 : 0);
  body.putString(form.text);
  body.putNumber(0);
  // User and group ids go out as two lists, each with its own count, followed by the section ids.
  putIds(body, form.userIds);
  putIds(body, form.groupIds);
  putIds(body, form.sectionIds);
  body.putLong(limit);
  return SearchCheck::kOk;
}

// --- the pane ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchPane, CDialogBar)
  ON_MESSAGE(CSearchPane::kMsgSetup, OnSetupControls)
  ON_COMMAND(kIdSearchStart, OnStart)
  ON_COMMAND(kIdSearchMore, OnMore)
  ON_COMMAND(kIdCurrent, OnCurrent)
  ON_COMMAND(kIdPostedBy, OnPostedBy)
  ON_COMMAND(kIdInSection, OnInSection)
  ON_COMMAND(kIdFiles, OnKindBox)
  ON_COMMAND(kIdMessages, OnKindBox)
  ON_COMMAND(kIdSections, OnKindBox)
  ON_COMMAND(kIdBulletins, OnKindBox)
  ON_COMMAND(kIdUsers, OnKindBox)
  ON_UPDATE_COMMAND_UI(kIdSearchMore, OnUpdateIdleOnly)
  ON_UPDATE_COMMAND_UI(kIdInSection, OnUpdateIdleOnly)
  ON_UPDATE_COMMAND_UI(kIdCurrent, OnUpdateIdleOnly)
  ON_UPDATE_COMMAND_UI(kIdPostedBy, OnUpdateIdleOnly)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSearchPane::CSearchPane(CSearchFrame* frame, CClientSession* session) : frame_(frame), session_(session) {
  addHitResources();
  searchHitLimit();
}

CSearchPane::~CSearchPane() { releaseAuthors(); }

BOOL CSearchPane::PreTranslateMessage(MSG* msg) {
  return translateFrameKeys(this, msg) || CDialogBar::PreTranslateMessage(msg);
}

void CSearchPane::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kIdNamed, named_);
  DDX_Text(dx, kIdSearchText, text_);
  DDX_CBString(dx, kIdPostedSince, postedSince_);
  DDX_CBIndex(dx, kIdSortBy, sort_);
  DDX_Check(dx, kIdBulletins, bulletins_);
  DDX_Check(dx, kIdFiles, files_);
  DDX_Check(dx, kIdMessages, messages_);
  DDX_Check(dx, kIdSections, sections_);
  DDX_Check(dx, kIdUsers, users_);
}

// Takes the size the bar was created with as the full size, so a second call would record the
// compact size as full. Compact is two base units high: with a base height of 16 that is 32
// pixels.
void CSearchPane::setup() {
  fullSize_ = m_sizeDefault;
  const int baseHeight = HIWORD(GetDialogBaseUnits());
  compactSize_ = CSize(fullSize_.cx, 2 * baseHeight);
  m_sizeDefault = compactSize_;
  compact_ = TRUE;
  PostMessage(kMsgSetup, 0, 0);
}

// Runs from the message queue after setup. UpdateData comes first, and the steps after it correct
// what it leaves in the date box.
LRESULT CSearchPane::OnSetupControls(WPARAM, LPARAM) {
  text_ = savedSearchText;
  UpdateData(FALSE);
  // Posted Since starts empty, not on its first choice.
  if (CWnd* since = GetDlgItem(int(kIdPostedSince))) {
    since->SendMessage(CB_SETCURSEL, WPARAM(-1), 0);
    since->SetWindowText(postedSince_);
  }
  if (currentUiResources) {
    if (CFont* font = currentUiResources->smallFont())
      for (UINT id : kSmallFont)
        if (CWnd* c = GetDlgItem(int(id))) c->SetFont(font, FALSE);
  }
  setTabStops(FALSE);
  return 0;
}

// In compact mode the lower controls still exist as windows, so without this the Tab key would
// move the focus to controls outside the visible bar. Ids in the range that have no control are
// skipped.
void CSearchPane::setTabStops(BOOL on) {
  for (UINT id = kLowerFirst; id <= kLowerLast; ++id) {
    CWnd* c = GetDlgItem(int(id));
    if (!c) continue;
    const LONG style = ::GetWindowLong(c->m_hWnd, GWL_STYLE);
    ::SetWindowLong(c->m_hWnd, GWL_STYLE, on ? (style | WS_TABSTOP) : (style & ~LONG(WS_TABSTOP)));
  }
}

void CSearchPane::enableControls(BOOL on) {
  for (UINT id : kRunDisabled)
    if (CWnd* c = GetDlgItem(int(id))) c->EnableWindow(on);
}

// Switches between the two sizes. The focus goes to a field that the new size shows, and
// RecalcLayout makes the frame lay out its bars again with the changed m_sizeDefault.
void CSearchPane::OnMore() {
  compact_ = !compact_;
  m_sizeDefault = compact_ ? compactSize_ : fullSize_;
  setTabStops(!compact_);
  SetDlgItemText(int(kIdSearchMore), loadText(compact_ ? kStrMore : kStrLess));
  if (CWnd* c = GetDlgItem(int(compact_ ? kIdSearchText : kIdPostedSince))) c->SetFocus();
  if (CFrameWnd* f = dynamic_cast<CFrameWnd*>(GetParent())) f->RecalcLayout();
}

// The date box is in the lower rows, so a compact bar is opened first; otherwise the focus would
// land on a field the user cannot see.
void CSearchPane::dateFailed(const CString& message) {
  if (compact_) OnMore();
  showMessageBox(message, 0, kStrApplication, m_hWnd);
  if (CWnd* c = GetDlgItem(int(kIdPostedSince))) c->SetFocus();
}

// Whether a press means Stop is decided by the frame's state and not by running_. A refused form
// returns before anything changes, so the pane stays ready for another try.
void CSearchPane::OnStart() {
  if (frame_ && frame_->isSearching()) {
    frame_->stopSearch();
    restoreStart();
    return;
  }
  UpdateData(TRUE);
  SearchForm form;
  form.named = named_;
  form.text = text_;
  form.postedSince = postedSince_;
  form.sort = sort_;
  form.files = files_;
  form.messages = messages_;
  form.sections = sections_;
  form.users = users_;
  form.bulletins = bulletins_;
  // The kind decides which id list an entry joins; entries of other kinds add nothing to the
  // request.
  for (INT_PTR i = 0; i < authors_.GetSize(); ++i) {
    auto* entry = static_cast<CItem*>(authors_.GetAt(i));
    if (!entry) continue;
    if (entry->getKind() == kKindUser) form.userIds.push_back(entry->getId());
    if (entry->getKind() == kKindGroup) form.groupIds.push_back(entry->getId());
  }
  for (const SearchSection& section : chosenSections_) form.sectionIds.push_back(section.id);
  CString message;
  switch (buildSearchBody(form, searchHitLimit(), body_, message)) {
    case SearchCheck::kNeedKeyword:
      showMessageById(int(kStrNeedKeyword), kStrApplication, m_hWnd);
      return;
    case SearchCheck::kAnytimeTooBroad:
      ::MessageBoxA(m_hWnd, "Anytime is too broad. Please specify a search text or a specific date.", "Tesmarin",
                    MB_OK);
      return;
    case SearchCheck::kBadFromDate:
    case SearchCheck::kBadToDate:
      dateFailed(message);
      return;
    case SearchCheck::kOk: break;
  }
  // The running state is set before the send, so a missing connection or a refused request can be
  // undone by the same restoreStart that ends a normal search.
  running_ = TRUE;
  savedSearchText = text_;
  SetDlgItemText(int(kIdSearchStart), loadText(kStrStop));
  enableControls(FALSE);
  lastSearchText = text_;
  CClientConnection* connection = session_ ? session_->connection() : nullptr;
  if (!connection || !connection->search(body_)) restoreStart();
}

// running_ is cleared even when the window is already gone; only the work on the controls needs a
// handle.
void CSearchPane::restoreStart() {
  running_ = FALSE;
  if (!m_hWnd) return;
  SetDlgItemText(int(kIdSearchStart), loadText(kStrStart));
  enableControls(TRUE);
}

// Command updating sets these buttons again and again, so the running_ test is repeated here.
// Without it an update during a search would undo what enableControls(FALSE) did.
void CSearchPane::OnUpdateIdleOnly(CCmdUI* ui) {
  // Posted by needs the user picker the program installs.
  ui->Enable(!running_ && (ui->m_nID != kIdPostedBy || selectAuthors != nullptr));
}

// The picker edits authors_ in place, so the list box is refilled whatever it returns.
void CSearchPane::OnPostedBy() {
  if (!selectAuthors || !session_ || session_->isClosing() || running_) return;
  selectAuthors(this, session_, &authors_);
  refillAuthors();
}

void CSearchPane::refillAuthors() {
  HWND box = m_hWnd ? ::GetDlgItem(m_hWnd, int(kIdAuthors)) : nullptr;
  if (!box) return;
  resetList(box);
  for (INT_PTR i = 0; i < authors_.GetSize(); ++i) {
    auto* entry = static_cast<CItem*>(authors_.GetAt(i));
    if (auto* user = dynamic_cast<CUser*>(entry))
      addToList(box, user->name.format(7));
    else if (auto* group = dynamic_cast<CGroupItem*>(entry))
      addToList(box, group->name);
  }
}

// The dialog starts from the present choice, which is replaced only on OK.
void CSearchPane::OnInSection() {
  if (!session_ || session_->isClosing() || running_) return;
  CSelectSectionDlg dialog(this, session_, chosenSections_);
  if (dialog.DoModal() == IDOK) chosenSections_ = dialog.chosen();
  refillSections();
}

void CSearchPane::refillSections() {
  HWND box = m_hWnd ? ::GetDlgItem(m_hWnd, int(kIdSectionList)) : nullptr;
  if (!box) return;
  resetList(box);
  for (const SearchSection& section : chosenSections_) addToList(box, section.name);
}

// Adds the section whose message list is showing. FromHandlePermanent finds only windows that
// already have a lasting CWnd, and the cast then rejects those that are not message lists.
void CSearchPane::OnCurrent() {
  if (!session_) return;
  HWND list = session_->dorvelItemWindow();
  auto* messages = list ? dynamic_cast<CMessageList*>(CWnd::FromHandlePermanent(list)) : nullptr;
  CItem* section = messages ? messages->rootItem() : nullptr;
  if (!section || section->getKind() != kKindSection) return;
  // A section is kept once, by id, so pressing the button twice does not send its id twice.
  for (const SearchSection& s : chosenSections_)
    if (s.id == section->getId()) return;
  SearchSection chosen;
  chosen.id = section->getId();
  chosen.name = static_cast<CSectionItem*>(section)->name;
  chosen.posted = section->getPostedTime();
  chosenSections_.push_back(chosen);
  if (HWND box = m_hWnd ? ::GetDlgItem(m_hWnd, int(kIdSectionList)) : nullptr) addToList(box, chosen.name);
}

// Gives back one reference per entry. Emptying the array afterwards lets OnDestroy and the
// destructor both call this without releasing an entry twice.
void CSearchPane::releaseAuthors() {
  for (INT_PTR i = 0; i < authors_.GetSize(); ++i) CItem::release(static_cast<CItem*>(authors_.GetAt(i)));
  authors_.RemoveAll();
}

void CSearchPane::OnDestroy() {
  chosenSections_.clear();
  releaseAuthors();
  CDialogBar::OnDestroy();
}
