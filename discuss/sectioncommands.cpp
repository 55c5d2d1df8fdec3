/*
 * Carries out the section commands of the tile band, from its context menu and from the frame's
 * menus, and keeps the band's last tile in step with the title of a web page. A right click stores
 * the clicked tile and its item, and the handlers ask targetSection, which prefers that item to
 * the current section until OnMenuDone clears it. Dialogs that other libraries provide are reached
 * through one shared set of hooks, and a command whose hook is not set does nothing. Handlers that
 * open a dialog hold a reference to their item meanwhile. setPaneState and setTitle work as a
 * pair: the first puts up a loading title, which the page's own title then replaces.
 */
#include "discuss/sectioncommands.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "discuss/dorvelresources.h"
#include "discuss/hitlists.h"
#include "discuss/messagelist.h"
#include "discuss/newfolderdlg.h"
#include "discuss/sectionmap.h"
#include "items/iteminfodlg.h"
#include "discuss/tilewnd.h"
#include "items/itemurl.h"
#include "items/sectionitem.h"
#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "platform/ui/clipboard.h"
#include "protocol/clientsession.h"
#include "protocol/sessionstrings.h"
#include "shell/itemmenu.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"

namespace {

// A static inside the function is built on first use, so hooks may be set from another file's
// start-up code whatever the order of initialisation.
SectionCommandHooks& hooksStore() {
  static SectionCommandHooks hooks;
  return hooks;
}

// Under a command's own id stands the longer description, and under id + 1 the short caption for
// the menu. Where a text holds a line break, the part after it is the tooltip.
const ResString kSectionCommandStrings[] = {
    {kStrDeleteSectionQuestion, "Are you sure you want to delete section \"%s\" and its contents?"},
    {kCmdNewSubsection, "Create a new subsection"},
    {kCmdNewSubsection + 1, "New Subsection..."},
    {kCmdManageSection, "View and edit section administration information"},
    {kCmdManageSection + 1, "Manage..."},
    {kCmdDeleteSection, "Delete the selected section and its contents"},
    {kCmdDeleteSection + 1, "Delete"},
    {kCmdSectionMap, "View a navigational \"map\" of all sections on this server"},
    {kCmdSectionMap + 1, "Map"},
    {kCmdClearJewels, "Clear the unread jewel from all items in this section."},
    {kCmdClearJewels + 1, "Clear Jewels"},
    {kCmdGoToMark, "Displays a list of all marked items for navigation purposes\nGo to Mark"},
    {kCmdMarkHigh, "Mark this section as high priority for review in Track window"},
    {kCmdMarkSection, "Mark this section for review in Track window"},
    {kCmdMarkSection + 1, "Mark"},
    {kCmdMarkLow, "Mark this section as low priority for review in Track window"},
    {kCmdUnmark, "Remove mark from section"},
    {kCmdCopySectionUrl, "Copy the URL (universal resource locator) for this section to the clipboard"},
    {kCmdCopySectionUrl + 1, "Copy URL"},
    {kCmdSectionPermissions + 1, "Permissions..."},
    {kCmdWebPrevious, "Navigate to the previous document in the history\nPrevious page"},
    {kCmdWebNext, "Navigate to the next document in the history\nNext page"},
};

std::once_flag stringsAdded;

// The kind is tested before the static_cast, which checks nothing itself. Callers get null for
// every other item.
CSectionItem* asSectionItem(CItem* item) {
  return isNode(item) && item->getKind() == kKindSection ? static_cast<CSectionItem*>(item) : nullptr;
}

// An item that is no section yields 0, so each test for a right fails without a separate check.
WORD rightsOf(CItem* item) {
  CSectionItem* s = asSectionItem(item);
  return s ? s->rights : 0;
}

// Two ways lead to TRUE: the subsections right alone, or the post right in a section whose flag
// lets users make subsections. The post right without that flag is not enough.
BOOL mayMakeSubsection(CItem* item) {
  CSectionItem* s = asSectionItem(item);
  if (!s) return FALSE;
  return ((s->sectionFlags & CSectionItem::kFlagUserSubsections) && (s->rights & CSectionItem::kRightPost)) ||
         (s->rights & CSectionItem::kRightSubsections);
}

BOOL mayManage(CItem* item) { return (rightsOf(item) & CSectionItem::kRightManage) != 0; }

}  // namespace

void setSectionCommandHooks(const SectionCommandHooks& hooks) { hooksStore() = hooks; }
const SectionCommandHooks& sectionCommandHooks() { return hooksStore(); }

// May be called before each use: call_once adds this table a single time, even with several
// threads.
void addSectionCommandStrings() {
  addSessionStrings();  // the Delete Section caption is the session's
  std::call_once(stringsAdded, [] { platformAddStrings(kSectionCommandStrings); });
}

// Returns FALSE when the clipboard cannot be opened or filled. In the second case the old contents
// are already gone, because the clipboard is emptied before the memory is allocated.
BOOL putTextOnClipboard(CWnd* owner, const CString& text) {
  if (!::OpenClipboard(owner ? owner->m_hWnd : nullptr)) return FALSE;
  ::EmptyClipboard();
  const size_t n = size_t(text.GetLength());
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, n + 1);
  BOOL done = FALSE;
  if (mem) {
    if (auto* p = static_cast<char*>(::GlobalLock(mem))) {
      // CF_TEXT must end in a zero byte, hence n + 1 here and in the allocation.
      std::memcpy(p, LPCSTR(text), n + 1);
      ::GlobalUnlock(mem);
      done = ::SetClipboardData(CF_TEXT, mem) != nullptr;
    }
    // After a successful SetClipboardData the memory belongs to the system and must not be freed.
    // It is still ours if the lock or the hand-over failed.
    if (!done) ::GlobalFree(mem);
  }
  ::CloseClipboard();
  return done;
}

// --- the band's section commands -----------------------------------------------------------

CItem* CTileWnd::targetSection() const { return menuItem_.get() ? menuItem_.get() : current_.get(); }

// The enabled states are worked out for the clicked tile, which need not be the current section. A
// missing hook greys its command whatever the user's rights are.
void CTileWnd::buildSectionMenu(CItemMenu& menu, CTile* tile) {
  addSectionCommandStrings();
  const SectionCommandHooks& hooks = sectionCommandHooks();
  CItem* section = tile ? tile->item.get() : nullptr;
  menu.appendCommand(kCmdNewSubsection, hooks.newSection && mayMakeSubsection(section));
  menu.appendCommand(kCmdManageSection, hooks.sectionProperties && mayManage(section));
  menu.appendCommand(kCmdDeleteSection, mayManage(section));
  menu.appendMenuSeparator();
  menu.appendCheckCommand(kCmdMarkSection, section && section->markLevel() != 0, section != nullptr);
  menu.appendCommand(kCmdClearJewels, section != nullptr);
  menu.appendMenuSeparator();
  menu.appendCommand(kCmdSectionMap, TRUE);
  menu.appendMenuSeparator();
  menu.appendCommand(kCmdCopySectionUrl, section != nullptr);
}

// A click beside the tiles acts on the last tile of the path; with an empty path no menu opens.
void CTileWnd::openSectionMenu(CPoint point) {
  CTile* tile = tileAt(point);
  if (!tile && !path_.empty()) tile = path_.back().get();
  if (!tile) return;
  menuTile_ = tile;
  menuItem_ = tile->item;
  // The rectangle is copied because DrawFocusRect inverts pixels: drawing the identical frame a
  // second time removes it, even if the tile has moved while the menu was open.
  CRect frame = tile->rect;
  frame.InflateRect(1, 1);
  {
    CClientDC dc(this);
    dc.DrawFocusRect(&frame);
  }
  CItemMenu menu;
  buildSectionMenu(menu, tile);
  menu.trackAt(this, point);
  // The menu runs its own message loop, in which the window may be destroyed, so the handle is
  // tested before drawing and posting.
  if (m_hWnd) {
    CClientDC dc(this);
    dc.DrawFocusRect(&frame);
    // The chosen command is queued before this: it still finds the tile.
    PostMessage(kMsgMenuDone);
  }
}

void CTileWnd::OnRButtonDown(UINT, CPoint point) {
  if (pressed_) return;
  openSectionMenu(point);
}

// From here on targetSection falls back to the current section, and the reference taken for the
// menu is given back.
LRESULT CTileWnd::OnMenuDone(WPARAM, LPARAM) {
  menuTile_ = nullptr;
  menuItem_.release();
  return 0;
}

void CTileWnd::OnNewSubsection() {
  CItem* section = targetSection();
  const SectionCommandHooks& hooks = sectionCommandHooks();
  if (section && session_ && hooks.newSection) hooks.newSection(this, session_, section);
}

void CTileWnd::OnUpdateNewSubsection(CCmdUI* ui) {
  ui->Enable(sectionCommandHooks().newSection && mayMakeSubsection(current_.get()));
}

void CTileWnd::OnManage() {
  CItemRef section(targetSection());
  const SectionCommandHooks& hooks = sectionCommandHooks();
  if (!section.get() || !session_ || !hooks.sectionProperties) return;
  // The pointer is copied so that it can be looked up after the dialog. isOpenSession has to come
  // first, since a closed session must not be called.
  CClientSession* session = session_;
  hooks.sectionProperties(this, session, section.get());
  // The dialog may have outlived the session.
  if (isOpenSession(session) && session->connection()) session->notifyWindows(section.get(), 1);
}

void CTileWnd::OnUpdateManage(CCmdUI* ui) {
  ui->Enable(sectionCommandHooks().sectionProperties && mayManage(current_.get()));
}

void CTileWnd::OnPermissions() {
  CItemRef section(targetSection());
  const SectionCommandHooks& hooks = sectionCommandHooks();
  if (section.get() && session_ && hooks.permissions) hooks.permissions(this, section.get(), session_);
}

void CTileWnd::OnUpdatePermissions(CCmdUI* ui) {
  ui->Enable(sectionCommandHooks().permissions && current_.get() != nullptr);
}

// The right is tested again here and does not rest on the greyed menu entry. canDeleteRoot is
// asked before the question, so the user is not made to confirm a deletion that it refuses.
void CTileWnd::OnDeleteSection() {
  CItemRef section(targetSection());
  CSectionItem* s = asSectionItem(section.get());
  if (!s || !session_ || !mayManage(s)) return;
  if (!session_->canDeleteRoot(s)) return;
  addSectionCommandStrings();
  CString format, text, caption;
  format.LoadString(kStrDeleteSectionQuestion);
  caption.LoadString(kStrDeleteSectionCaption);
  text.Format(format, LPCSTR(s->name));
  // No and Cancel both end the command. The session may have begun to close while the question was
  // up, so it is tested once more afterwards.
  if (::MessageBoxA(m_hWnd, text, caption, MB_ICONQUESTION | MB_YESNOCANCEL) != IDYES) return;
  if (session_ && !session_->isClosing()) session_->deleteItem(s, 4);
}

void CTileWnd::OnUpdateDeleteSection(CCmdUI* ui) { ui->Enable(mayManage(current_.get())); }

void CTileWnd::OnMap() {
  if (session_ && !isClosing()) showSectionMap(session_);
}

void CTileWnd::OnUpdateMap(CCmdUI* ui) { ui->Enable(TRUE); }

// The unread state is cleared through the section's postbox; without one nothing happens. The
// windows are told afterwards, so that they show the new state.
void CTileWnd::OnClearJewels() {
  CItemRef section(targetSection());
  if (!section.get() || !session_) return;
  CItemRef postbox;
  session_->findPostbox(postbox, section.get());
  if (!postbox.get()) return;
  postbox->markThreadRead(session_);
  if (session_ && !session_->isClosing()) session_->notifyWindows(section.get(), CClientSession::kChangeChildList);
}

void CTileWnd::OnGoToMark() {
  const SectionCommandHooks& hooks = sectionCommandHooks();
  if (closing_ || !session_ || !hooks.goToMark) return;
  hooks.goToMark(AfxGetMainWnd(), session_);
}

void CTileWnd::OnUpdateGoToMark(CCmdUI* ui) { ui->Enable(sectionCommandHooks().goToMark != nullptr); }

// Works as a switch: a section marked at any level goes to 0, and an unmarked one given
// kCmdMarkSection goes to 2. TRUE is returned even when nothing was done, so the command counts as
// handled.
BOOL CTileWnd::OnMark(UINT id) {
  // A page of no section shows: there is nothing to mark.
  if (getPaneState() != 0 || !session_) return TRUE;
  CItemRef section(targetSection());
  if (!section.get()) return TRUE;
  const BOOL marked = section->markLevel() != 0;
  // "Remove mark" only ever removes one.
  if (id == kCmdUnmark && !marked) return TRUE;
  session_->markItem(section.get(), marked ? 0 : 2, CClientSession::kNoTarget, FALSE);
  return TRUE;
}

void CTileWnd::OnUpdateMark(CCmdUI* ui) {
  CItem* item = current_.get();
  ui->Enable(item && getPaneState() == 0);
  ui->SetCheck(item && item->markLevel() != 0);
}

void CTileWnd::OnCopyUrl() {
  CItem* section = targetSection();
  if (!section || !session_) return;
  putTextOnClipboard(this, makeItemUrl(section, session_, nullptr));
}

void CTileWnd::OnWebHistory() {
  // A shown web pane takes these first; here they bring the history's
  // current page back.
  const SectionCommandHooks& hooks = sectionCommandHooks();
  CString address;
  if (!hooks.historyCurrent || !hooks.historyCurrent(address)) return;
  if (hooks.openInWebView) hooks.openInWebView(this, address, session_);
}

// Item > New Folder and Item > Info of the list's current item; the list
// sees them first and may answer them itself.
void CTileWnd::OnNewFolder() {
  if (!list_ || !list_->m_hWnd || !session_ || isClosing() || list_->rootIsSessionRoot()) return;
  CItemRef container(newFolderContainer(list_, list_->getCurrentNode()));
  if (!container.get()) return;
  CNewFolderDlg dlg(list_, session_);
  dlg.setParentContainer(container.get());
  dlg.setList(list_);
  dlg.DoModal();
}

// Not in the list of private discussions, and only where the user may post.
void CTileWnd::OnUpdateNewFolder(CCmdUI* ui) {
  ui->Enable(list_ && list_->m_hWnd && list_->canPost() && !list_->rootIsSessionRoot() &&
             newFolderContainer(list_, list_->getCurrentNode()) != nullptr);
}

// A user's row shows the user's Personal Information; any other item (a
// link's or a Track entry's target) its Item Info.
void CTileWnd::OnItemInfo() {
  if (!list_ || !list_->m_hWnd) return;
  CItem* current = list_->getCurrentNode();
  if (!current || current->isPlaceholder()) return;
  // A row may stand for another item, so the target is what gets shown. It can be missing, and the
  // reference keeps it alive while the dialog is open.
  CItemRef item(current->getTarget());
  if (!item.get()) return;
  if (item->getKind() == kKindUser) {
    showUserInformation(list_, session_, item->getId());
    return;
  }
  CItemInfoDlg dlg(list_, item.get());
  dlg.DoModal();
}

void CTileWnd::OnUpdateItemInfo(CCmdUI* ui) {
  CItem* current = list_ && list_->m_hWnd ? list_->getCurrentNode() : nullptr;
  ui->Enable(current && !current->isPlaceholder());
}

// Each tile keeps its own copy of the icon number, so a changed section has to be copied over
// before the band is laid out again.
void CTileWnd::updateTileOf(CItem* section) {
  CSectionItem* s = asSectionItem(section);
  if (!s) return;
  for (auto& t : subsections_)
    if (t->item.get() == section) t->icon = s->iconNumber;
  relayout();
}

// --- the web pane's reports ------------------------------------------------------------------

CString CTileWnd::cutTitle(const CString& text) {
  // A page's title is outside input: nothing in it may steer the drawing.
  CString title;
  for (int i = 0; i < text.GetLength(); ++i) {
    // The unsigned cast matters: with a signed char, bytes from 0x80 up would be negative, fail
    // the 0x20 test and lose accented letters.
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x20 && ch != 0x7F) title += char(ch);
  }
  const int length = title.GetLength();
  if (length < 31) return title;
  // Titles of up to 30 characters stay whole. Longer ones are cut at the last space between
  // positions 20 and 33, or at 29 if there is none. With 40 characters and spaces at 25 and 32,
  // the first 32 are kept and the dots make 35.
  int cut = 29;
  for (int i = std::min(length, 34) - 1; i >= 20; --i) {
    if (title[i] == ' ') {
      cut = i;
      break;
    }
  }
  return title.Left(cut) + "...";
}

void CTileWnd::setTitle(const CString& text) {
  if (path_.empty()) return;
  // A web section that shows its own address or an embedded page keeps its section tile, and the
  // page's title is ignored. The prefix compared is exactly 16 characters long.
  if (CSectionItem* s = asSectionItem(current_.get())) {
    if (s->sectionFlags & CSectionItem::kFlagWeb) {
      if (s->sectionFlags & CSectionItem::kFlagWebText) {
        if (webUrl_ == s->webText) return;
      } else if (webUrl_.Left(16) == "tesmarin:///emb/") {
        return;
      }
    }
  }
  const CString title = cutTitle(text);
  CTile* last = path_.back().get();
  // A last tile with an item is a section, so the page gets a tile of its own after it and
  // current_ is released. A last tile without an item already belongs to a page and is rewritten
  // in place, so "loading" followed by the real title adds one tile and not two.
  if (last->item.get()) {
    current_.release();
    auto tile = std::make_unique<CPathTile>(this, nullptr, kWebTileIcon, title);
    tile->rect = CRect(0, 0, textWidth(title) + kPathTileExtra, kTileHeight - 1);
    path_.push_back(std::move(tile));
  } else {
    if (last->text == title) return;
    last->text = title;
    const int w = textWidth(title) + kPathTileExtra;
    last->rect.right = last->rect.left + w;
  }
  layoutPath(width_);
  repaintBand();
}

// Personal mode is ended before the base class takes the new state: by leavePersonalMode if the
// right end in use is the parked one, otherwise by goBackTo(0).
void CTileWnd::setPaneState(int state) {
  if (state != 0 && isPersonalMode()) {
    if (rightEnd_ && rightEnd_ == parkedEnd_.get())
      leavePersonalMode(TRUE);
    else
      goBackTo(0);
    showPane(nullptr);
  }
  CParticipantWnd::setPaneState(state);
  if (state != 0) {
    static CString loading;
    // The text is loaded once and kept for later calls; an empty string means it still has to be
    // loaded.
    if (loading.IsEmpty()) loading.LoadString(kStrLoading);
    setTitle(loading);
  }
}
