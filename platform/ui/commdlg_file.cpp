// Open and save over the POSIX folders: a file list filtered by the chosen
// pattern, a folder list, the name typed or picked, and the checks a user
// is asked about (missing file, overwriting, creating).
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/fsname.h"
#include "platform/ui/commdlg_impl.h"

using namespace tmcd;

namespace {

struct FileRun {
  LPOPENFILENAMEA ofn;
  bool save;
  std::string dir;
  std::vector<std::pair<std::string, std::string>> filters;  // text, patterns
  std::string typedPattern;                                  // a wildcard typed into the name
  size_t filter = 0;
  bool tooSmall = false;
  // The names in dir shown with '?' for what 1252 lacks: no file can be
  // used under them.
  std::vector<std::string> unusable;
};

bool isDir(const std::string& p) {
  struct stat st;
  return fsStat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) {
  struct stat st;
  return fsStat(p.c_str(), &st) == 0;
}

// Joins and tidies a path: "." and ".." and doubled separators go.
std::string normalize(const std::string& base, const std::string& name) {
  std::string p = (!name.empty() && name[0] == '/') ? name : base + "/" + name;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& s : parts) out += "/" + s;
  return out.empty() ? "/" : out;
}

// A current folder 1252 cannot name is left for the root.
std::string currentDir() {
  std::string dir;
  return fsCurrentDir(&dir) ? dir : "/";
}

bool matches(const std::string& patterns, const std::string& name) {
  size_t i = 0;
  while (i <= patterns.size()) {
    size_t j = patterns.find(';', i);
    if (j == std::string::npos) j = patterns.size();
    std::string p = patterns.substr(i, j - i);
    p.erase(0, p.find_first_not_of(' '));
    p.erase(p.find_last_not_of(' ') + 1);
    // "*.*" stands for every file, with an extension or without.
    if (p == "*.*" || p == "*" || (!p.empty() && fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0)) return true;
    i = j + 1;
  }
  return false;
}

const DLGTABLE* fileForm(bool multi) {
  static Form forms[2];
  static DLGTABLE tables[2];
  static bool made[2];
  int k = multi ? 1 : 0;
  if (!made[k]) {
    Form& f = forms[k];
    DWORD listStyle = LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | (multi ? LBS_EXTENDEDSEL : 0);
    f.add("Static", "File &Name:", stc3, 6, 6, 76, 9, SS_LEFT);
    f.add("Edit", "", edt1, 6, 16, 90, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    f.add("ListBox", "", lst1, 6, 32, 90, 68, listStyle);
    f.add("Static", "&Folders:", -1, 110, 6, 92, 9, SS_LEFT);
    f.add("Static", "", stc1, 110, 18, 92, 9, SS_LEFT | SS_NOPREFIX);
    f.add("ListBox", "", lst2, 110, 32, 92, 68,
          LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    f.add("Static", "List Files of &Type:", stc2, 6, 104, 90, 9, SS_LEFT);
    f.add("ComboBox", "", cmb1, 6, 114, 90, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    f.add("Button", "&Read Only", chx1, 110, 116, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    f.add("Button", "OK", IDOK, 208, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Cancel", IDCANCEL, 208, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    tables[k] = f.table("Open", "", 264, 134);
    made[k] = true;
  }
  return &tables[k];
}

const std::string& patternOf(const FileRun* run) {
  static const std::string all = "*.*";
  if (!run->typedPattern.empty()) return run->typedPattern;
  return run->filters.empty() ? all : run->filters[run->filter].second;
}

void fill(HWND h, FileRun* run) {
  if (!(run->ofn->Flags & OFN_NOCHANGEDIR) && fsChdir(run->dir.c_str()) != 0) {
    // The folder went away meanwhile: its listing below comes out empty.
  }
  SetDlgItemTextA(h, stc1, run->dir.c_str());
  SendDlgItemMessageA(h, lst1, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(h, lst2, LB_RESETCONTENT, 0, 0);
  if (run->dir != "/") SendDlgItemMessageA(h, lst2, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
  const std::string& pattern = patternOf(run);
  run->unusable.clear();
  // Every file is listed, one whose name 1252 cannot hold as well: it is
  // seen, and choosing it says why it cannot be used.
  fsListDirShown(run->dir.c_str(), [&](const FsShownEntry& entry) {
    const std::string& name = entry.name;
    if (name.empty() || name[0] == '.') return;
    if (!entry.usable) run->unusable.push_back(name);
    if (entry.folder) {
      std::string shown = "[" + name + "]";
      SendDlgItemMessageA(h, lst2, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    } else if (matches(pattern, name)) {
      SendDlgItemMessageA(h, lst1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  });
}

std::string listText(HWND h, int id, int index) {
  LRESULT n = SendDlgItemMessageA(h, id, LB_GETTEXTLEN, index, 0);
  if (n < 0) return {};
  std::string s(size_t(n) + 1, '\0');
  SendDlgItemMessageA(h, id, LB_GETTEXT, index, reinterpret_cast<LPARAM>(s.data()));
  s.resize(size_t(n));
  return s;
}

// The names picked in the list go into the name field; with several, each
// name holding a blank is quoted.
void pickedToEdit(HWND h, FileRun* run) {
  bool multi = run->ofn->Flags & OFN_ALLOWMULTISELECT;
  std::string text;
  if (multi) {
    int count = int(SendDlgItemMessageA(h, lst1, LB_GETSELCOUNT, 0, 0));
    std::vector<int> sel(size_t(std::max(count, 0)));
    if (count > 0) SendDlgItemMessageA(h, lst1, LB_GETSELITEMS, count, reinterpret_cast<LPARAM>(sel.data()));
    for (int i : sel) {
      std::string n = listText(h, lst1, i);
      if (count > 1 && n.find(' ') != std::string::npos) n = "\"" + n + "\"";
      text += (text.empty() ? "" : " ") + n;
    }
  } else {
    int i = int(SendDlgItemMessageA(h, lst1, LB_GETCURSEL, 0, 0));
    if (i >= 0) text = listText(h, lst1, i);
  }
  SetDlgItemTextA(h, edt1, text.c_str());
}

// Several names typed: blank-separated, quoted when they hold blanks.
std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t j;
    if (text[i] == '"') {
      j = text.find('"', i + 1);
      if (j == std::string::npos) j = text.size();
      out.push_back(text.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      j = text.find(' ', i);
      if (j == std::string::npos) j = text.size();
      out.push_back(text.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

bool hasExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Writes the result; false when the buffer is too small (its first two
// bytes then hold the size needed).
bool store(FileRun* run, const std::string& result, size_t nameOffset) {
  OPENFILENAMEA* o = run->ofn;
  if (!o->lpstrFile || result.size() + 1 > o->nMaxFile) {
    if (o->lpstrFile && o->nMaxFile >= 2) {
      WORD need = WORD(std::min<size_t>(result.size() + 1, 0xFFFF));
      memcpy(o->lpstrFile, &need, 2);
    }
    setError(FNERR_BUFFERTOOSMALL);
    return false;
  }
  memcpy(o->lpstrFile, result.data(), result.size());
  o->lpstrFile[result.size()] = '\0';
  o->nFileOffset = WORD(nameOffset);
  std::string first = result.c_str() + std::min(nameOffset, result.size());
  size_t dot = first.rfind('.');
  o->nFileExtension = WORD(dot == std::string::npos ? nameOffset + strlen(first.c_str())
                                                     : (dot + 1 == first.size() ? 0 : nameOffset + dot + 1));
  if (o->lpstrFileTitle && o->nMaxFileTitle) {
    size_t n = std::min<size_t>(first.size(), o->nMaxFileTitle - 1);
    memcpy(o->lpstrFileTitle, first.data(), n);
    o->lpstrFileTitle[n] = '\0';
  }
  return true;
}

void finishFlags(HWND h, FileRun* run, const std::string& firstName) {
  OPENFILENAMEA* o = run->ofn;
  o->Flags &= ~DWORD(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
  if (IsDlgButtonChecked(h, chx1) == BST_CHECKED) o->Flags |= OFN_READONLY;
  if (o->lpstrDefExt && *o->lpstrDefExt) {
    size_t dot = firstName.rfind('.');
    std::string ext = dot == std::string::npos ? "" : firstName.substr(dot + 1);
    if (strcasecmp(ext.c_str(), o->lpstrDefExt) != 0) o->Flags |= OFN_EXTENSIONDIFFERENT;
  }
  if (!run->filters.empty()) o->nFilterIndex = DWORD(run->filter + 1);
}

// Whether a name typed or picked is one shown with '?' for what 1252
// lacks, in the dialog's folder or the one its path names.
bool namesUnusable(const FileRun* run, const std::string& text) {
  if (text.find('?') == std::string::npos) return false;
  const std::string path = normalize(run->dir, text);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash), name = path.substr(slash + 1);
  if (folder == run->dir) return std::find(run->unusable.begin(), run->unusable.end(), name) != run->unusable.end();
  bool found = false;
  fsListDirShown(folder.c_str(), [&](const FsShownEntry& entry) { found |= !entry.usable && entry.name == name; });
  return found;
}

// Checks of one file as a user would be asked; false keeps the form open.
bool checkOne(HWND h, FileRun* run, const std::string& path, const std::string& shown) {
  DWORD fl = run->ofn->Flags;
  // A wildcard left in a path is no file's name: it is what a name 1252
  // cannot hold turns into when pasted, and must not pick another file.
  if (path.find_first_of("*?") != std::string::npos) return refuse(h, unusableNameMessage(shown), edt1), false;
  std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  if (!isDir(folder)) return refuse(h, shown + "\nPath does not exist.\nPlease verify the correct path was given.", edt1), false;
  bool there = exists(path);
  if (!run->save && (fl & OFN_FILEMUSTEXIST) && !there)
    return refuse(h, shown + "\nFile not found.\nPlease verify the correct file name was given.", edt1), false;
  char caption[128] = "";
  GetWindowTextA(h, caption, sizeof caption);
  if (run->save && there && (fl & OFN_OVERWRITEPROMPT)) {
    std::string q = shown + " already exists.\nDo you want to replace it?";
    if (MessageBoxA(h, q.c_str(), caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
  }
  if (!there && (fl & OFN_CREATEPROMPT)) {
    std::string q = shown + "\nThis file does not exist.\nDo you want to create it?";
    if (MessageBoxA(h, q.c_str(), caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  }
  return true;
}

void accept(HWND h, FileRun* run) {
  OPENFILENAMEA* o = run->ofn;
  std::string typed = itemText(h, edt1);
  typed.erase(0, typed.find_first_not_of(' '));
  typed.erase(typed.find_last_not_of(' ') + 1);
  if (typed.empty()) return;
  // A file whose name 1252 cannot hold, picked in the list or typed with
  // its stand-ins, is named in the message that says why it cannot be used
  // (and is never taken for several names or a pattern).
  if (namesUnusable(run, typed)) return refuse(h, unusableNameMessage(typed), edt1);
  bool multi = o->Flags & OFN_ALLOWMULTISELECT;
  std::vector<std::string> names = multi ? splitNames(typed) : std::vector<std::string>{typed};
  if (names.size() == 1 && namesUnusable(run, names[0])) return refuse(h, unusableNameMessage(names[0]), edt1);
  // One unquoted name holding blanks is one file when it is there.
  if (multi && names.size() > 1 && typed.find('"') == std::string::npos && exists(normalize(run->dir, typed)))
    names = {typed};
  if (names.size() == 1) {
    std::string name = names[0];
    if (name.find_first_of("*?") != std::string::npos && name.find('/') == std::string::npos) {
      run->typedPattern = name;
      fill(h, run);
      return;
    }
    std::string path = normalize(run->dir, name);
    if (isDir(path)) {
      run->dir = path;
      run->typedPattern.clear();
      SetDlgItemTextA(h, edt1, "");
      fill(h, run);
      return;
    }
    if (o->lpstrDefExt && *o->lpstrDefExt && !hasExtension(path) && (run->save || !exists(path)))
      path += std::string(".") + o->lpstrDefExt;
    if (!checkOne(h, run, path, name)) return;
    size_t offset = path.rfind('/') + 1;
    finishFlags(h, run, path.substr(offset));
    if (!(o->Flags & OFN_NOCHANGEDIR)) run->dir = path.substr(0, std::max<size_t>(offset - 1, 1));
    run->tooSmall = !store(run, path, offset);
    EndDialog(h, IDOK);
    return;
  }
  bool explorer = o->Flags & OFN_EXPLORER;
  for (const std::string& n : names) {
    if (n.find('/') != std::string::npos)
      return refuse(h, n + "\nSeveral files must be in the same folder.", edt1);
    // The older form separates names by blanks: a blank inside one cannot be told apart.
    if (!explorer && (n.find(' ') != std::string::npos || run->dir.find(' ') != std::string::npos))
      return refuse(h, n + "\nFiles in a folder or with a name that holds a blank can only be chosen one at a time.", edt1);
    if (!checkOne(h, run, normalize(run->dir, n), n)) return;
  }
  std::string result = run->dir;
  for (const std::string& n : names) result += (explorer ? std::string(1, '\0') : std::string(" ")) + n;
  if (explorer) result += '\0';  // the empty string that ends the list
  finishFlags(h, run, names[0]);
  size_t offset = run->dir.size() + 1;
  run->tooSmall = !store(run, result, offset);
  EndDialog(h, IDOK);
}

INT_PTR CALLBACK fileProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* run = reinterpret_cast<FileRun*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    run = reinterpret_cast<FileRun*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    OPENFILENAMEA* o = run->ofn;
    for (const auto& f : run->filters)
      SendDlgItemMessageA(h, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
    SendDlgItemMessageA(h, cmb1, CB_SETCURSEL, run->filter, 0);
    std::string initial = o->lpstrFile ? std::string(o->lpstrFile, strnlen(o->lpstrFile, o->nMaxFile)) : "";
    SetDlgItemTextA(h, edt1, initial.c_str());
    showControl(h, chx1, !(o->Flags & OFN_HIDEREADONLY));
    CheckDlgButton(h, chx1, (o->Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    fill(h, run);
    if (o->Flags & OFN_ENABLEHOOK) callHook(o->lpfnHook, h, msg, w, reinterpret_cast<LPARAM>(o));
    return TRUE;
  }
  if (!run) return FALSE;
  if ((run->ofn->Flags & OFN_ENABLEHOOK) && callHook(run->ofn->lpfnHook, h, msg, w, l)) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  int id = LOWORD(w), code = HIWORD(w);
  if (id == lst1 && code == LBN_SELCHANGE) {
    pickedToEdit(h, run);
  } else if (id == lst1 && code == LBN_DBLCLK) {
    pickedToEdit(h, run);
    accept(h, run);
  } else if (id == lst2 && code == LBN_DBLCLK) {
    int i = int(SendDlgItemMessageA(h, lst2, LB_GETCURSEL, 0, 0));
    std::string shown = i >= 0 ? listText(h, lst2, i) : "";
    if (shown.size() > 2 && namesUnusable(run, shown.substr(1, shown.size() - 2))) {
      refuse(h, unusableNameMessage(shown.substr(1, shown.size() - 2)), lst2);
    } else if (shown.size() > 2) {
      run->dir = normalize(run->dir, shown.substr(1, shown.size() - 2));
      fill(h, run);
    }
  } else if (id == cmb1 && code == CBN_SELCHANGE) {
    LRESULT i = SendDlgItemMessageA(h, cmb1, CB_GETCURSEL, 0, 0);
    if (i >= 0 && size_t(i) < run->filters.size()) run->filter = size_t(i);
    run->typedPattern.clear();
    fill(h, run);
  } else if (id == IDOK && code == BN_CLICKED) {
    accept(h, run);
  } else if (id == IDCANCEL && code == BN_CLICKED) {
    EndDialog(h, IDCANCEL);
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL runFileDialog(LPOPENFILENAMEA o, bool save) {
  setError(0);
  if (!o) return FALSE;
  if (o->lStructSize != sizeof(OPENFILENAMEA)) return setError(CDERR_STRUCTSIZE), FALSE;
  if (!o->lpstrFile || o->nMaxFile == 0) return setError(CDERR_INITIALIZATION), FALSE;
  FileRun run{o, save, {}, {}, {}, 0, false, {}};
  for (const char* p = o->lpstrFilter; p && *p;) {
    std::string text = p;
    p += text.size() + 1;
    std::string pattern = p;
    p += pattern.size() + (*p ? 1 : 0);
    run.filters.emplace_back(text, pattern);
  }
  if (o->nFilterIndex >= 1 && o->nFilterIndex <= run.filters.size()) run.filter = o->nFilterIndex - 1;
  std::string start = currentDir();
  run.dir = normalize(start, o->lpstrInitialDir && *o->lpstrInitialDir ? o->lpstrInitialDir : ".");
  // An initial name with a folder opens that folder.
  std::string initial(o->lpstrFile, strnlen(o->lpstrFile, o->nMaxFile));
  size_t slash = initial.rfind('/');
  if (slash != std::string::npos && isDir(normalize(run.dir, initial.substr(0, slash + 1)))) {
    run.dir = normalize(run.dir, initial.substr(0, slash + 1));
    memmove(o->lpstrFile, o->lpstrFile + slash + 1, initial.size() - slash);
  }
  if (!isDir(run.dir)) run.dir = start;
  bool custom = o->Flags & OFN_ENABLETEMPLATE;
  const DLGTABLE* t = pickTemplate(custom, o->lpTemplateName, fileForm(o->Flags & OFN_ALLOWMULTISELECT));
  if (!t) return FALSE;
  DLGTABLE table = *t;
  std::string caption = o->lpstrTitle ? o->lpstrTitle : (save ? "Save As" : "Open");
  table.caption = caption.c_str();
  INT_PTR r = runForm(&table, o->hwndOwner, fileProc, reinterpret_cast<LPARAM>(&run), save ? "Save" : "Open", o->Flags,
                      custom ? o->lpTemplateName : nullptr);
  // Without OFN_NOCHANGEDIR the current folder stays where the dialog ended.
  if (fsChdir((o->Flags & OFN_NOCHANGEDIR) ? start.c_str() : run.dir.c_str()) != 0) {
    // Neither folder is there any more: the current one stays as it is.
  }
  return r == IDOK && !run.tooSmall;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return runFileDialog(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return runFileDialog(ofn, true); }

short GetFileTitleA(LPCSTR file, LPSTR title, WORD size) {
  if (!file || !*file) return -1;
  const char* slash = strrchr(file, '/');
  const char* name = slash ? slash + 1 : file;
  if (!*name) return -1;
  size_t n = strlen(name);
  if (!title || size < n + 1) return short(n + 1);
  memcpy(title, name, n + 1);
  return 0;
}
