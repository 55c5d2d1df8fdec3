/*
 * Keeps a modeless window that lists file transfers with their progress and lets the user cancel
 * one. Transfers report through formatSendRows and formatRecvRow, which turn block or byte counts
 * into a percentage and add or rewrite a row. Rows live in rows_ and are mirrored in the list box
 * by index, so both must change together, with selected_ adjusted alongside. Cancelling runs the
 * other way, from the selected row back to the CTransferOwner stored in it. showTransferStatus
 * creates the window, which deletes itself once destroyed.
 */
#include "protocol/transferstatus.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "protocol/uploadjob.h"
#include "shell/winhelpers.h"

// The one open window, or null. It is set only after creation succeeds and cleared when the window
// goes, so a non-null value also tells a member function that its object still exists.
CTransferStatusDlg* transferQueueWnd = nullptr;

namespace {

const char kPlacementKey[] = "FTQPos";
// Names are shown cut to this many characters with their kind word.
const int kNameField = 40;
const int kMaxPadding = 20;

const ResString kTransferStrings[] = {
    {kTransferCancelledMsg, "File transfer cancelled by user request."},
    {kTransferCompleteText, "Transfer of file %s complete."},
    {kTransferFailedMsg, "File transfer failed."},
    {kFileTooLargeMsg, "File cannot be added.  File is too large."},
    {kUploadCutOffMsg,
     "The file \"%s\" did not reach the server whole.  The item it belongs to is on the server, but without "
     "the whole file."},
};
std::once_flag stringsAdded;

const DLGITEMTABLE kItems[] = {
    {"Listbox", "", int(kTransferListId), 7, 7, 300, 90,
     LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Close", int(kTransferCloseId), 150, 102, 70, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel &Transfer", int(kTransferCancelId), 230, 102, 77, 14, BS_PUSHBUTTON | WS_TABSTOP, 0,
     nullptr},
};
// WS_VISIBLE is left out, so the dialog is not shown by the template itself; create passes the
// show command along with the saved placement.
const DLGTABLE kTemplate = {int(kTransferStatusTemplate), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 0, 314, 123,
                            "Files in Transit", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

}  // namespace

void addTransferStrings() {
  std::call_once(stringsAdded, [] { platformAddStrings(kTransferStrings); });
}

CString formatTransferRow(LPCSTR kindWord, const CString& name, unsigned long size, const CString& state) {
  CString text = CString(kindWord) + "\t" + name.Left(kNameField);
  // The limit covers the kind word and its tab as well as the name: "Send" and a tab take 5
  // characters, leaving 35 for the name.
  if (text.GetLength() >= kNameField) {
    text = text.Left(kNameField);
  } else {
    // Pads towards 39 characters but adds at most 20 spaces: a 10-character text would need 29,
    // gets 20 and ends at 30.
    int pad = kNameField - 1 - text.GetLength();
    if (pad > kMaxPadding) pad = kMaxPadding;
    for (int i = 0; i < pad; ++i) text += ' ';
  }
  CString sizeText;
  sizeText.Format("\t%lu\t", size);
  return text + sizeText + state;
}

// Blocks count from 0 and the one in hand counts as sent: block 0 of 4 gives 25, block 3 gives
// 100, and block 4 would give 125 and is held at 100. The 64-bit product keeps large block numbers
// from overflowing.
int uploadPercent(DWORD block, DWORD blocks) {
  if (blocks == 0) return 100;
  const unsigned long long p = (100ull * block + 100) / blocks;
  return p > 100 ? 100 : int(p);
}

// With the size already in hundreds of bytes, a plain division yields the percentage: 5000 bytes
// received of 100 hundreds is 50. The cap matters when the hundreds were rounded down, as 199
// bytes against 1 hundred would give 199.
int downloadPercent(DWORD received, DWORD sizeHundreds) {
  if (sizeHundreds == 0) return 100;
  const DWORD p = received / sizeHundreds;
  return p > 100 ? 100 : int(p);
}

// --- the window ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTransferStatusDlg, CDialog3D)
  ON_WM_CLOSE()
  ON_BN_CLICKED(kTransferCloseId, OnCloseButton)
  ON_BN_CLICKED(kTransferCancelId, OnCancelButton)
  ON_LBN_SELCHANGE(kTransferListId, OnSelChange)
END_MESSAGE_MAP()

CTransferStatusDlg::CTransferStatusDlg() {
  addTransferStrings();
  // The template has to be registered before Create looks it up by id, and once is enough for all
  // later windows.
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

CTransferStatusDlg::~CTransferStatusDlg() {
  if (transferQueueWnd == this) transferQueueWnd = nullptr;
}

BOOL CTransferStatusDlg::create(CWnd* parent) {
  if (!Create(kTransferStatusTemplate, parent)) return FALSE;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  restoreWindowPlacement(m_hWnd, SW_SHOWNOACTIVATE, kPlacementKey);
  return TRUE;
}

BOOL CTransferStatusDlg::OnInitDialog() {
  CDialog3D::OnInitDialog();
  const int unit = LOWORD(GetDialogBaseUnits());
  // One stop for each of the three tabs in a row's text, in ascending order; a base unit of 8
  // gives 30, 200 and 230.
  const int stops[] = {15 * unit / 4, 25 * unit, 115 * unit / 4};
  ::SendDlgItemMessageA(m_hWnd, kTransferListId, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops));
  // Rows can be added before there is a window, when insertRow fills only rows_; they reach the
  // list box here.
  for (size_t i = 0; i < rows_.size(); ++i)
    ::SendDlgItemMessageA(m_hWnd, kTransferListId, LB_INSERTSTRING, WPARAM(i),
                          reinterpret_cast<LPARAM>(LPCSTR(rows_[i].text)));
  enableCancel();
  return TRUE;
}

void CTransferStatusDlg::enableCancel() {
  if (m_hWnd)
    if (HWND button = ::GetDlgItem(m_hWnd, kTransferCancelId)) ::EnableWindow(button, selected_ >= 0);
}

// The index may equal the row count, which appends. A selection at or below the new row moves with
// it: selected 2 becomes 3 after an insert at 1.
void CTransferStatusDlg::insertRow(int index, const TransferRow& row) {
  rows_.insert(rows_.begin() + index, row);
  if (selected_ >= index) ++selected_;
  if (m_hWnd)
    ::SendDlgItemMessageA(m_hWnd, kTransferListId, LB_INSERTSTRING, WPARAM(index),
                          reinterpret_cast<LPARAM>(LPCSTR(row.text)));
}

void CTransferStatusDlg::setRowText(int index, const CString& text) {
  rows_[size_t(index)].text = text;
  if (!m_hWnd) return;
  HWND list = ::GetDlgItem(m_hWnd, kTransferListId);
  // A list box has no way to change a row's text but to take the row out
  // and put it back: with drawing held meanwhile, and the list's own
  // selection and scroll put back, so that the row neither flickers nor
  // slips from under a click that is selecting it.
  const LRESULT cursor = ::SendMessageA(list, LB_GETCURSEL, 0, 0);
  const LRESULT top = ::SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageA(list, LB_DELETESTRING, WPARAM(index), 0);
  ::SendMessageA(list, LB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(LPCSTR(text)));
  // Setting the selection by message sends no LBN_SELCHANGE, so selected_ stays as it was.
  if (cursor != LB_ERR) ::SendMessageA(list, LB_SETCURSEL, WPARAM(cursor), 0);
  if (top != LB_ERR) ::SendMessageA(list, LB_SETTOPINDEX, WPARAM(top), 0);
  ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  RECT row;
  if (::SendMessageA(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&row)) != LB_ERR)
    ::InvalidateRect(list, &row, TRUE);
  ::UpdateWindow(list);
}

// The first record is the file now being sent; the others wait. An owner without rows gets one for
// each record, while later calls touch only the first record's row, found by owner and key.
void CTransferStatusDlg::formatSendRows(CTransferOwner* owner, const std::vector<QueuedFile>& records, DWORD block,
                                        DWORD blocks) {
  if (records.empty()) return;
  bool known = false;
  for (const TransferRow& r : rows_) known = known || r.owner == owner;
  const int percent = uploadPercent(block, blocks);
  CString state;
  state.Format("%d%%", percent);
  if (!known) {
    for (size_t i = 0; i < records.size(); ++i) {
      TransferRow row;
      row.owner = owner;
      row.recordKey = records[i].key;
      row.kind = 1;
      row.current = i == 0;
      // No real percentage is -1, so a waiting row never looks up to date.
      row.percent = i == 0 ? percent : -1;
      row.text = formatTransferRow("Send", records[i].path, records[i].size, i == 0 ? state : CString("waiting"));
      insertRow(int(rows_.size()), row);
    }
    return;
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    TransferRow& r = rows_[i];
    if (r.owner != owner || r.recordKey != records[0].key) continue;
    // Progress arrives more often than the whole percentage changes, and an unchanged row is not
    // redrawn.
    if (r.current && r.percent == percent) return;
    r.current = TRUE;
    r.percent = percent;
    setRowText(int(i), formatTransferRow("Send", records[0].path, records[0].size, state));
    return;
  }
}

// A download is matched by owner alone, so an owner has a single row here. The size shown is in
// whole hundreds: 123 appears as 12300.
void CTransferStatusDlg::formatRecvRow(const CString& name, DWORD sizeHundreds, DWORD received, CTransferOwner* owner) {
  const int percent = downloadPercent(received, sizeHundreds);
  int index = -1;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].owner == owner) index = int(i);
  if (index < 0) {
    TransferRow row;
    row.owner = owner;
    row.kind = 2;
    row.current = TRUE;
    insertRow(int(rows_.size()), row);
    index = int(rows_.size()) - 1;
  }
  // Taken only after insertRow, which may reallocate rows_ and leave an earlier reference
  // dangling.
  TransferRow& r = rows_[size_t(index)];
  if (r.percent == percent) return;
  r.percent = percent;
  CString upper = name;
  upper.MakeUpper();
  CString state;
  state.Format("%d%%", percent);
  setRowText(index, formatTransferRow("Recv", upper, (unsigned long)sizeHundreds * 100, state));
}

void CTransferStatusDlg::removeRow(int index) {
  if (index < 0 || index >= int(rows_.size())) return;
  rows_.erase(rows_.begin() + index);
  if (m_hWnd) ::SendDlgItemMessageA(m_hWnd, kTransferListId, LB_DELETESTRING, WPARAM(index), 0);
  // Removing the selected row clears the selection; removing one above it shifts it, so selected 3
  // becomes 2 when row 1 goes.
  if (selected_ == index)
    selected_ = -1;
  else if (selected_ > index)
    --selected_;
  enableCancel();
}

void CTransferStatusDlg::removeOwnerRows(CTransferOwner* owner) {
  // Runs backwards because each removal shifts the rows after it, which have already been visited.
  for (int i = int(rows_.size()) - 1; i >= 0; --i)
    if (rows_[size_t(i)].owner == owner) removeRow(i);
}

void CTransferStatusDlg::removeRecordRow(CTransferOwner* owner, DWORD recordKey) {
  for (int i = int(rows_.size()) - 1; i >= 0; --i)
    if (rows_[size_t(i)].owner == owner && rows_[size_t(i)].recordKey == recordKey) {
      removeRow(i);
      return;
    }
}

void CTransferStatusDlg::select(int index) {
  // Any index outside the rows, including the -1 for no selection, is stored as -1, which disables
  // the Cancel button.
  selected_ = index >= 0 && index < int(rows_.size()) ? index : -1;
  enableCancel();
}

void CTransferStatusDlg::cancelSelected() {
  if (selected_ < 0 || selected_ >= int(rows_.size())) return;
  // A copy, because the owner's calls below may remove rows or destroy the window while the row is
  // still needed.
  const TransferRow row = rows_[size_t(selected_)];
  if (row.kind == 1 && !row.current) {
    // A waiting file leaves its queue now, and its row with it.
    if (row.owner->dropWaiting(row.recordKey)) removeRecordRow(row.owner, row.recordKey);
  } else {
    // The file in progress and every download take this path. The check that follows compares only
    // the pointer, since no member may be read if the object has gone.
    row.owner->cancelCurrent();
    // A cancelled download says so in a box of its own, whose loop may see
    // this window go.
    if (transferQueueWnd != this) return;
  }
  selected_ = -1;
  if (m_hWnd) ::SendDlgItemMessageA(m_hWnd, kTransferListId, LB_SETCURSEL, WPARAM(-1), 0);
  enableCancel();
}

void CTransferStatusDlg::OnSelChange() {
  const LRESULT index = ::SendDlgItemMessageA(m_hWnd, kTransferListId, LB_GETCURSEL, 0, 0);
  select(index == LB_ERR ? -1 : int(index));
}

void CTransferStatusDlg::OnCancelButton() { cancelSelected(); }

void CTransferStatusDlg::OnCloseButton() { OnClose(); }

void CTransferStatusDlg::OnClose() {
  // Has to come before DestroyWindow, while the handle still has a placement to read.
  saveWindowPlacement(m_hWnd, kPlacementKey);
  DestroyWindow();
}

// The object frees itself here, so it must be allocated with new, and nothing may use its members
// once DestroyWindow has returned.
void CTransferStatusDlg::PostNcDestroy() {
  if (transferQueueWnd == this) transferQueueWnd = nullptr;
  delete this;
}

void showTransferStatus(CWnd* parent) {
  if (transferQueueWnd) {
    // A second request only brings the existing window up; no second one is made.
    if (transferQueueWnd->m_hWnd) ::ShowWindow(transferQueueWnd->m_hWnd, SW_SHOWNORMAL);
    return;
  }
  auto* window = new CTransferStatusDlg;
  if (!window->create(parent)) {
    delete window;
    return;
  }
  // Set before listLiveUploads, which is handed no window.
  transferQueueWnd = window;
  listLiveUploads();
}
