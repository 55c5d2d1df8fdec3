/*
 * Keeps the local files picked for a posting and turns them into file items when it is sent. Names
 * from the file dialog pass through addDialogResult to addFile, which checks each file, then
 * appends its shown name to the list box and its path to paths_. The two run in parallel, row i
 * belonging to paths_[i], so every change must touch both and the list must stay unsorted. The
 * compose window supplies the section whose limit applies and rebuilds its tab text after picking
 * and removing.
 */
#include "discuss/attachpage.h"

#include <cstring>

#include "discuss/composeresources.h"
#include "discuss/composewnd.h"
#include "discuss/fileviewer.h"
#include "items/fileitems.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "platform/mfc/file.h"
#include "platform/ui/commdlg.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/strutil.h"

namespace {

constexpr UINT kUpdateButtons = WM_USER + 1;
constexpr DWORD kResultBuffer = 4096;
// Stands both for a section that sets no limit and for the case where no section is known.
constexpr WORD kNoLimit = 0xFFFF;
constexpr WORD kRightNoLimits = 0x40;
const char kFileLocs[] = "FileLocs";
const char kAttachDir[] = "AttachDir";

// "notes.." becomes "notes"; a name made only of dots becomes empty.
CString withoutTrailingDots(CString s) {
  int n = s.GetLength();
  while (n > 0 && s[n - 1] == '.') --n;
  return s.Left(n);
}

}  // namespace

BEGIN_MESSAGE_MAP(CAttachPage, CPolyChild)
  ON_BN_CLICKED(kIdAttach, OnAttach)
  ON_BN_CLICKED(kIdView, OnView)
  ON_BN_CLICKED(kIdRemove, OnRemove)
  ON_LBN_SELCHANGE(kIdFileList, updateButtons)
  ON_LBN_SELCANCEL(kIdFileList, updateButtons)
  ON_MESSAGE(kUpdateButtons, OnUpdateButtons)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CAttachPage::CAttachPage() { addComposeResources(); }

// At the threshold of 41 characters the result has 19 + 3 + 18 = 40, so shortening never makes a
// name longer.
CString CAttachPage::paintedName(const CString& name) {
  if (name.GetLength() < kShortenFrom) return name;
  return name.Left(19) + "..." + name.Right(18);
}

// Affects what is painted only: displayName reads rows with GetText, so the file items receive the
// unshortened name.
int CAttachPage::CFileList::getText(int index, CString& text) {
  if (CBmpListBox::getText(index, text) < 0) return -1;
  text = paintedName(text);
  return text.GetLength();
}

CString CAttachPage::displayName(int index) const {
  CString s;
  if (list_.m_hWnd && index >= 0 && index < list_.GetCount()) list_.GetText(index, s);
  return s;
}

BOOL CAttachPage::OnInitDialog() {
  list_.SubclassDlgItem(kIdFileList, this);
  // Rows take the row picture's height, or a text line's without one.
  list_.setItemSize(SIZE{0, list_.bitmapHeight() > 0 ? 0 : 16});
  CPolyChild::OnInitDialog();
  updateButtons();
  return FALSE;
}

// The window tests let the exchange run again without attaching a control twice.
void CAttachPage::DoDataExchange(CDataExchange* dx) {
  CPolyChild::DoDataExchange(dx);
  if (!attach_.m_hWnd) DDX_Control(dx, kIdAttach, attach_);
  if (!view_.m_hWnd) DDX_Control(dx, kIdView, view_);
  if (!remove_.m_hWnd) DDX_Control(dx, kIdRemove, remove_);
}

// The parent gets WM_DESTROY while its children still exist, so the list can be released here
// before the base class goes on.
void CAttachPage::OnDestroy() {
  if (list_.m_hWnd) list_.UnsubclassWindow();
  CPolyChild::OnDestroy();
}

int CAttachPage::addFile(CString display, const CString& folder, const CString& fileName) {
  display.MakeLower();
  CString path = folder;
  // An empty folder leaves fileName as the whole path, which is how addDialogResult passes a
  // single file.
  if (!path.IsEmpty() && path[path.GetLength() - 1] != '/') path += '/';
  path += fileName;
  // Here a trailing dot is part of a file's name: only the shown name
  // loses it.
  display = withoutTrailingDots(display);
  // A device or a pipe has no end to send (and a pipe would hold the
  // window in its opening).
  if (fileExists(path) && !isRegularFile(path)) {
    reportFileException(path, CFileException::generic);
    return kNotOpened;
  }
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
    reportFileException(path, error.m_cause);
    return kNotOpened;
  }
  const DWORD length = file.GetLength();
  file.Close();
  auto* section = compose_ ? dynamic_cast<CSectionItem*>(compose_->getSection()) : nullptr;
  // The size limit is the section's third setting, in units of 1000 bytes.
  const WORD limit = section ? section->c : kNoLimit;
  const BOOL exempt = section && (section->rights & kRightNoLimits);
  // With a limit of 500, a file of 500000 bytes passes and one of 500001 is refused. The largest
  // real limit, 65534, gives 65534000, which fits a DWORD.
  if (limit != kNoLimit && !exempt && DWORD(limit) * 1000u < length) {
    CString format, message;
    format.LoadString(kStrFileTooBig);
    message.Format(format, static_cast<LPCSTR>(path));
    showMessageBox(message, kStrFileTooBig, kProductNameId, compose_ ? compose_->m_hWnd : nullptr);
    return kTooLarge;
  }
  list_.AddString(display);
  paths_.Add(path);
  return kAdded;
}

int CAttachPage::addDialogResult(const char* buffer, size_t size) {
  if (!buffer || size == 0 || !*buffer) return 0;
  const size_t first = strnlen(buffer, size);
  int added = 0;
  // "/tmp", NUL, "a.txt", NUL, "b.txt", NUL, NUL has text at offset 5, right after the first NUL,
  // so "/tmp" is the folder and two names follow. A single path has a NUL there, because OnAttach
  // zeroes the buffer beforehand.
  if (first + 1 < size && buffer[first + 1] != '\0') {
    // The folder, then each name up to an empty one.
    CString folder(buffer, int(first));
    for (size_t at = first + 1; at < size && buffer[at];) {
      const size_t n = strnlen(buffer + at, size - at);
      CString name(buffer + at, int(n));
      if (addFile(name, folder, name) == kAdded) ++added;
      at += n + 1;
    }
  } else {
    // One file: the whole path, blanks and all.
    CString path(buffer, int(first));
    if (addFile(getPathFileName(path), CString(), path) == kAdded) ++added;
  }
  return added;
}

void CAttachPage::OnAttach() {
  CString filter, title;
  filter.LoadString(kStrAllFiles);
  title.LoadString(kStrAttachTitle);
  // The NULs are appended as single characters; inside one literal the first of them would end the
  // string.
  std::string filterBytes = std::string(filter) + '\0' + "*.*" + '\0' + '\0';
  std::string buffer(kResultBuffer, '\0');
  CIniFile ini;
  CString start = ini.getString(kFileLocs, kAttachDir, "");
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = compose_ ? compose_->m_hWnd : m_hWnd;
  ofn.lpstrFilter = filterBytes.c_str();
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kResultBuffer;
  ofn.lpstrTitle = title;
  // The folder the dialog starts in is its own: the program's current
  // folder, on which the cache's relative paths rest, stays as it is.
  ofn.lpstrInitialDir = start.IsEmpty() ? nullptr : static_cast<LPCSTR>(start);
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameA(&ofn)) {
    // A cancelled dialog reports no error and ends silently; only a selection too long for the
    // buffer gets a message.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
      showMessageBox(CString(MAKEINTRESOURCE(kStrTooManyFiles)), kStrTooManyFiles, kProductNameId, ofn.hwndOwner);
    return;
  }
  // The folder the files came from is where the dialog starts next time.
  const size_t first = strnlen(buffer.data(), buffer.size());
  CString folder = first + 1 < buffer.size() && buffer[first + 1] != '\0'
                       ? CString(buffer.data(), int(first))
                       : getPathDirectory(CString(buffer.data(), int(first)));
  // Saved before the files are checked, so the folder is remembered even when every file in it is
  // refused.
  if (!folder.IsEmpty()) ini.writeString(kFileLocs, kAttachDir, folder);
  addDialogResult(buffer.data(), buffer.size());
  filesChanged();
}

void CAttachPage::filesChanged() {
  if (compose_) compose_->rebuildTabText();
}

void CAttachPage::OnRemove() {
  const int row = list_.GetCurSel();
  if (row < 0) return;
  list_.DeleteString(UINT(row));
  paths_.RemoveAt(row);
  // Posted, so the buttons change after this click is done and Remove is not disabled in the
  // middle of its own click.
  PostMessage(kUpdateButtons, 0, 0);
  filesChanged();
}

LRESULT CAttachPage::OnUpdateButtons(WPARAM, LPARAM) {
  updateButtons();
  return 0;
}

void CAttachPage::updateButtons() {
  if (!m_hWnd) return;
  const BOOL selected = list_.GetCurSel() >= 0;
  HWND focus = ::GetFocus();
  // Focus moves before the buttons are disabled; a disabled button holding it would leave the
  // keyboard without a target.
  if (!selected && (focus == view_.m_hWnd || focus == remove_.m_hWnd)) attach_.SetFocus();
  view_.EnableWindow(selected);
  remove_.EnableWindow(selected);
}

void CAttachPage::OnView() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= paths_.GetSize()) return;
  const CString path = paths_[row];
  viewFileById(m_hWnd, path, getPathFileName(path));
}

void CAttachPage::attachFilesTo(CReplyItem* posting) {
  if (!posting) return;
  for (int i = 0; i < paths_.GetSize(); ++i) {
    auto* file = new CFileItem;
    file->localPath = paths_[i];
    file->fileName = displayName(i);
    CFileStatus status;
    // A file that has vanished since it was picked is still attached, just without size and time
    // being set here.
    if (CFile::GetStatus(paths_[i], status)) {
      file->fileSize = DWORD(status.m_size);
      file->fileTime = status.m_mtime;
    }
    posting->addAttachment(file);
  }
}
