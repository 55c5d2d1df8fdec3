/*
 * Opens a local file by asking helper processes for its MIME type and default desktop entry, then
 * turning that entry's Exec line into an argument list. openWithAssociatedApp drives the sequence:
 * type query, question before programs, associated command, fallback opener and finally the Open
 * File dialog. The dialog splits the user's own line with the same parser the desktop entries go
 * through. Helper names and the dialog's replacement are plain file-wide variables, read on each
 * use. A started process's handle goes to the caller through LaunchedProcess, or is closed here
 * when the caller passes none.
 */
#include "items/openwith.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/fsname.h"
#include "platform/base/kernel.h"
#include "platform/mfc/commdlg.h"
#include "platform/res/stringtable.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

extern char** environ;

namespace {

const ResString kOpenStrings[] = {
    {kLaunchErrorMsg, "An error occurred when trying to launch the application."},
    {kStartProgramQuestion,
     "\"%s\" is a program or a script.  Starting it lets it do whatever it was written to do.  Do you want to "
     "start it?"},
    {kProgramsFilterId, "Programs |*||"},
    {kBrowseTitleId, "Browse"},
};
std::once_flag stringsAdded;
// Has to run before any LoadString of these ids; call_once lets each entry point call it without
// registering the table twice.
void addStrings() {
  std::call_once(stringsAdded, [] { platformAddStrings(kOpenStrings); });
}

// The label's text ends in a blank because OnInitDialog appends the file's name and a full stop to
// it.
const DLGITEMTABLE kOpenWithItems[] = {
    {"Static", "No association exists for file ", int(kOpenWithLabelId), 7, 7, 226, 18, SS_LEFT, 0, nullptr},
    {"Button", "&Run Using", -1, 7, 28, 226, 40, BS_GROUPBOX, 0, nullptr},
    {"Edit", "", int(kOpenWithProgramId), 14, 44, 150, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Browse...", int(kOpenWithBrowseId), 170, 43, 56, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 64, 76, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 120, 76, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 176, 76, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kOpenWithTable = {int(kOpenWithTemplate), nullptr,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 240, 97,
                                    "Open File", nullptr, 8, "MS Sans Serif", kOpenWithItems,
                                    int(sizeof kOpenWithItems / sizeof kOpenWithItems[0])};
std::once_flag templateAdded;

std::string mimeTool = "xdg-mime";
std::string openTool = "xdg-open";
// Null means the real dialog is shown.
AskProgramProc askProc = nullptr;

// A helper's answers are short; one that says more, or takes longer, is
// not answering.
const size_t kMaxAnswer = 4096;
// The limit covers the whole answer, not each read.
const int kAnswerWaitMs = 5000;

// Runs a helper program (argument list, no shell) and gives its standard
// output; FALSE when it could not run, failed or did not answer in time.
BOOL capture(const std::vector<std::string>& args, std::string& out) {
  out.clear();
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the helper; the dup2 action below gives it descriptor 1,
  // which stays open across the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return FALSE;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading starts: while it is open, read would never
  // report end of file and a finished helper would look like a timeout.
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    return FALSE;
  }
  const DWORD started = GetTickCount();
  bool timedOut = false;
  for (;;) {
    // The time left is worked out anew each round, so a helper that trickles bytes cannot extend
    // its limit. The unsigned subtraction stays right when the tick count wraps.
    const int left = kAnswerWaitMs - int(GetTickCount() - started);
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    char buffer[512];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, size_t(n));
    // Checked after the append, so out can reach 4096 + 512 bytes before the helper is given up.
    // The timedOut flag stands for this case too, as both end in a kill.
    if (out.size() > kMaxAnswer) {
      timedOut = true;
      break;
    }
  }
  close(fds[0]);
  // The kill comes before the wait, which would otherwise last as long as the helper does; the
  // wait is still needed to reap it.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // On this FALSE, out may still hold a partial answer, so a caller must not use it.
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return FALSE;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return TRUE;
}

// With out, the handle becomes the caller's to close. Without it the handle is closed here, and
// the returned value then only tells that a process started; it must not be used as a handle.
HANDLE start(const std::vector<std::string>& args, LaunchedProcess* out) {
  if (args.empty()) return nullptr;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  DWORD pid = 0;
  HANDLE process = platformStartProcess(argv.data(), nullptr, &pid);
  if (process && out) {
    out->process = process;
    out->processId = pid;
  } else if (process) {
    CloseHandle(process);
  }
  return process;
}

// Gives an empty string for a file that cannot be opened, and at most 1 MiB of a longer one: the
// size is tested before each 4096-byte block, and 256 blocks make exactly that limit.
std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  while (in && text.size() < (1u << 20)) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, size_t(in.gcount()));
  }
  return text;
}

// The argument list the desktop's associations give for the file; empty
// when there is no entry for its type.
std::vector<std::string> associatedCommand(const std::string& path, const std::string& mimeType) {
  std::string desktopId;
  if (mimeType.empty() || !capture({mimeTool, "query", "default", mimeType}, desktopId)) return {};
  // Several ids may be given; the first one found is taken.
  std::istringstream ids(desktopId);
  std::string id;
  while (std::getline(ids, id, ';')) {
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    const std::string location = findDesktopFile(id);
    if (location.empty()) continue;
    const std::string text = readSmallFile(location);
    std::string exec, hidden;
    // A hidden entry counts as absent, as does one without Exec or with an Exec line the parser
    // refuses; the loop then goes on to the next id.
    if (desktopEntryValue(text, "Hidden", hidden) && hidden == "true") continue;
    if (!desktopEntryValue(text, "Exec", exec)) continue;
    DesktopEntryInfo info;
    desktopEntryValue(text, "Name", info.name);
    desktopEntryValue(text, "Icon", info.icon);
    info.location = location;
    std::vector<std::string> argv;
    if (parseDesktopExec(exec, path, info, argv)) return argv;
  }
  return {};
}

}  // namespace

// A null or empty name brings back the default tool.
void setDesktopTools(LPCSTR mime, LPCSTR open) {
  mimeTool = mime && *mime ? mime : "xdg-mime";
  openTool = open && *open ? open : "xdg-open";
}

void setAskProgramProc(AskProgramProc proc) { askProc = proc; }

// --- desktop entries -----------------------------------------------------------------

BOOL desktopEntryValue(const std::string& fileText, const std::string& key, std::string& value) {
  // Scans line by line and returns at the first match, so a repeated key's later values are
  // ignored. The value is cleared only on a match; on FALSE it keeps what the caller had in it.
  std::istringstream lines(fileText);
  std::string line;
  bool inGroup = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other group header switches matching off again, so an Exec in a later group is not
      // mistaken for the main one.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The whole name must match: a localized "Name[de]" is not found when "Name" is asked for.
    if (name != key) continue;
    size_t at = eq + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    value.clear();
    for (size_t i = at; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      const char c = line[++i];
      switch (c) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        // This is the first of two unescaping rounds: four backslashes in the file become two
        // here, and parseDesktopExec makes them one inside double quotes.
        case '\\': value += '\\'; break;
        default:
          // Not a string escape: left for the Exec quoting rules.
          value += '\\';
          value += c;
      }
    }
    return TRUE;
  }
  return FALSE;
}

// Walks the line once, collecting characters in arg and moving them to argv at each unquoted
// blank. The file's path and the entry's texts are appended to arg and never scanned again, so
// blanks, quotes or '%' in them stay literal. On FALSE, argv may hold the arguments split so far.
BOOL parseDesktopExec(const std::string& exec, const std::string& filePath, const DesktopEntryInfo& entry,
                      std::vector<std::string>& argv) {
  argv.clear();
  bool hadFile = false;
  std::string arg;
  bool inArg = false, quoted = false;
  size_t i = 0;
  // inArg, not the length of arg, tells whether an argument exists, so a pair of quotes with
  // nothing between them still yields an empty argument.
  auto endArg = [&] {
    if (inArg) argv.push_back(arg);
    arg.clear();
    inArg = false;
  };
  while (i < exec.size()) {
    const char c = exec[i];
    // Inside quotes a '%' is an ordinary character; field codes are expanded only outside them.
    if (quoted) {
      if (c == '"') {
        quoted = false;
        ++i;
      } else if (c == '\\' && i + 1 < exec.size()) {
        arg += exec[i + 1];
        i += 2;
      } else {
        arg += c;
        ++i;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      endArg();
      ++i;
      continue;
    }
    // A quote does not start a new argument: a"b c"d gives the single argument ab cd.
    if (c == '"') {
      quoted = true;
      inArg = true;
      ++i;
      continue;
    }
    if (c != '%') {
      arg += c;
      inArg = true;
      ++i;
      continue;
    }
    if (i + 1 >= exec.size()) return FALSE;
    const char code = exec[i + 1];
    // argv stays empty until the first argument has ended, so the test below also refuses a code
    // glued to the program's name, as in foo%f.
    i += 2;
    // The program is named by the line itself, never by the file or the
    // entry's texts.
    if (argv.empty() && code != '%') return FALSE;
    switch (code) {
      case '%':
        arg += '%';
        inArg = true;
        break;
      case 'f':
      case 'F':
      case 'u':
      case 'U':
        // Once only: a line naming the file twice still gets one copy.
        if (!hadFile) {
          // The path joins whatever text precedes the code: --file=%f with /tmp/a b gives one
          // argument, --file=/tmp/a b.
          arg += filePath;
          inArg = true;
          hadFile = true;
        }
        break;
      case 'c':
        arg += entry.name;
        inArg = true;
        break;
      case 'k':
        arg += entry.location;
        inArg = true;
        break;
      case 'i':
        if (!entry.icon.empty()) {
          // The icon makes two arguments of its own, so one already begun is finished first.
          endArg();
          argv.push_back("--icon");
          argv.push_back(entry.icon);
        }
        break;
      // These codes leave inArg alone, so one standing by itself adds no empty argument.
      case 'd':
      case 'D':
      case 'n':
      case 'N':
      case 'v':
      case 'm':
        break;
      default:
        return FALSE;
    }
  }
  if (quoted) return FALSE;
  endArg();
  // A line of just "" gets this far with one empty argument, which names no program.
  if (argv.empty() || argv[0].empty()) return FALSE;
  if (!hadFile) argv.push_back(filePath);
  return TRUE;
}

// Refusing '/' keeps an id such as ../x from leading out of the applications folders. The user's
// folder is searched before the system ones, so an entry there wins over one of the same id
// elsewhere.
std::string findDesktopFile(const std::string& desktopId) {
  if (desktopId.empty() || desktopId.find('/') != std::string::npos || desktopId == "." || desktopId == "..")
    return {};
  std::vector<std::string> folders;
  const char* dataHome = getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome)
    folders.push_back(dataHome);
  else if (const char* home = getenv("HOME"))
    folders.push_back(std::string(home) + "/.local/share");
  const char* dataDirs = getenv("XDG_DATA_DIRS");
  std::istringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty()) folders.push_back(dir);
  for (const std::string& folder : folders) {
    // "a-b-c.desktop" may also stand for applications/a/b-c.desktop and so on.
    std::string relative = desktopId;
    // For a-b-c.desktop the order is a-b-c.desktop, a/b-c.desktop, a/b/c.desktop. Each round uses
    // up one dash, so the loop ends, and every form is tried in one folder before the next
    // folder's turn.
    for (;;) {
      const std::string candidate = folder + "/applications/" + relative;
      struct stat st;
      // Desktop entries live in the system's own folders: their paths are
      // its UTF-8 and go to it unchanged.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
      const size_t dash = relative.find('-');
      if (dash == std::string::npos) break;
      relative[dash] = '/';
    }
  }
  return {};
}

// --- programs and scripts -------------------------------------------------------------

BOOL isProgramType(const std::string& mimeType) {
  static const char* const kTypes[] = {
      "application/x-executable",        "application/x-pie-executable",      "application/x-sharedlib",
      "application/x-shellscript",       "text/x-shellscript",                "application/x-desktop",
      "application/x-msdos-program",     "application/x-ms-dos-executable",   "application/x-dosexec",
      "application/vnd.microsoft.portable-executable", "application/x-msi", "application/x-bat",
      "application/x-csh",               "application/x-perl",                "text/x-perl",
      "text/x-python",                   "text/x-python3",                    "application/x-python-code",
      "application/x-ruby",              "application/x-java-archive",        "application/x-ms-shortcut",
      "application/x-executable-script", "application/x-elf",                 "application/x-mach-binary",
      "text/x-script.python",            "application/x-appimage",            "application/vnd.appimage",
  };
  for (const char* type : kTypes)
    if (mimeType == type) return TRUE;
  return FALSE;
}

BOOL isProgramFile(LPCSTR path, const std::string& mimeType) {
  if (isProgramType(mimeType)) return TRUE;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const int fd = fsOpen(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A file that cannot be read starts nothing either; the opener finds out.
  if (fd < 0) return FALSE;
  char head[512];
  ssize_t n;
  do n = read(fd, head, sizeof head);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return FALSE;
  const std::string bytes(head, size_t(n));
  if (bytes.compare(0, 4, "\x7f" "ELF") == 0 || bytes.compare(0, 2, "#!") == 0 || bytes.compare(0, 2, "MZ") == 0)
    return TRUE;
  // A desktop entry may start with comments and blank lines.
  size_t at = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  while (at < bytes.size()) {
    if (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ' || bytes[at] == '\t') {
      ++at;
    } else if (bytes[at] == '#') {
      const size_t end = bytes.find('\n', at);
      if (end == std::string::npos) return FALSE;
      at = end + 1;
    } else {
      break;
    }
  }
  // at may equal the length here, for a file of blanks only; compare allows that position and the
  // empty rest does not match.
  return bytes.compare(at, 15, "[Desktop Entry]") == 0;
}

BOOL confirmProgramStart(LPCSTR path, LPCSTR displayName, HWND owner) {
  addStrings();
  CString format, text;
  format.LoadString(kStartProgramQuestion);
  CString name = displayName && *displayName ? displayName : path;
  text.Format(format, LPCSTR(name));
  // Any answer but Yes, including a closed box, counts as a refusal.
  const int answer = ownMessageBox(owner, text, MAKEINTRESOURCEA(kProductNameId),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, nullptr, nullptr, 0, nullptr);
  return answer == IDYES;
}

CString shortDisplayName(LPCSTR displayName) {
  CString name = displayName ? displayName : "";
  // 25 characters pass unchanged; 26 become 11 + 3 + 11 = 25, so the result never exceeds 25.
  if (name.GetLength() <= 25) return name;
  return name.Left(11) + "..." + name.Right(11);
}

// --- opening --------------------------------------------------------------------------

BOOL hasAssociatedApp(LPCSTR path) {
  // Runs up to two helper processes and waits for each, so this is no cheap query. The fallback
  // opener does not count as an associated application.
  std::string mimeType;
  if (!path || !*path || !capture({mimeTool, "query", "filetype", fsPath(path)}, mimeType)) return FALSE;
  while (!mimeType.empty() && (mimeType.back() == '\n' || mimeType.back() == ' ')) mimeType.pop_back();
  return !associatedCommand(fsPath(path), mimeType).empty();
}

BOOL openWithAssociatedApp(LPCSTR path, LPCSTR displayName, HWND owner, LaunchedProcess* out) {
  addStrings();
  // Cleared first, so each failing return leaves the caller a null handle.
  if (out) *out = LaunchedProcess();
  // PATH_MAX counts the terminating zero, so a path of exactly that length is already too long.
  if (!path || !*path || strlen(path) >= PATH_MAX) {
    showMessageById(int(kLaunchErrorMsg), int(kProductNameId), owner);
    return FALSE;
  }
  struct stat st;
  if (fsStat(path, &st) != 0) return askProgramAndRun(owner, path, displayName, out);
  std::string mimeType;
  // Clearing drops a partial answer. With no type, isProgramFile still judges by the first bytes,
  // and associatedCommand gives nothing, which leaves the file to the opener.
  if (!capture({mimeTool, "query", "filetype", fsPath(path)}, mimeType)) mimeType.clear();
  // A downloaded program runs only when the user asked for exactly that.
  if (isProgramFile(path, mimeType) && !confirmProgramStart(path, displayName, owner)) return FALSE;
  // The desktop entry's command is made in the system's UTF-8, with the path
  // as the file system spells it; it is started as 1252 like any other.
  std::vector<std::string> command = associatedCommand(fsPath(path), mimeType);
  for (std::string& arg : command) {
    std::string text;
    // Conversion is all or nothing. Clearing the vector invalidates the loop's iterator, so the
    // break has to follow at once.
    if (!nameFromFs(arg.c_str(), &text)) {
      command.clear();  // a command 1252 cannot hold: the opener takes the file
      break;
    }
    arg = text;
  }
  if (command.empty()) command = {openTool, path};
  // Success means only that the process started; how it fares with the file is not looked at.
  if (start(command, out)) return TRUE;
  return askProgramAndRun(owner, path, displayName, out);
}

BOOL askProgramAndRun(HWND owner, LPCSTR path, LPCSTR displayName, LaunchedProcess* out) {
  if (askProc) return askProc(owner, path, displayName, out);
  if (!owner) owner = mainFrameWindow();
  COpenWithDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr, path, displayName);
  if (dialog.DoModal() != IDOK) return FALSE;
  // The dialog does not close the handle itself, so it is either handed over or closed here.
  if (out) *out = dialog.launched();
  else if (dialog.launched().process)
    CloseHandle(dialog.launched().process);
  return dialog.launched().process != nullptr;
}

HANDLE openFileForWatch(LPCSTR path, LPCSTR displayName) {
  LaunchedProcess launched;
  if (!openWithAssociatedApp(path, displayName, nullptr, &launched)) return nullptr;
  return launched.process;
}

// --- the Open File dialog -------------------------------------------------------------

BEGIN_MESSAGE_MAP(COpenWithDlg, CDialog3D)
  ON_BN_CLICKED(kOpenWithBrowseId, OnBrowse)
END_MESSAGE_MAP()

COpenWithDlg::COpenWithDlg(CWnd* owner, LPCSTR path, LPCSTR displayName)
    : CDialog3D(kOpenWithTemplate, owner), m_program("xdg-open"), path_(path ? path : ""),
      displayName_(shortDisplayName(displayName)) {
  // Strings and template must be registered before DoModal builds the window; the base class was
  // given only the template's id.
  addStrings();
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kOpenWithTable, 1); });
}

void COpenWithDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  DDX_Text(dx, kOpenWithProgramId, m_program);
}

BOOL COpenWithDlg::OnInitDialog() {
  CDialog3D::OnInitDialog();
  if (HWND label = ::GetDlgItem(m_hWnd, kOpenWithLabelId)) {
    char text[256] = "";
    ::GetWindowTextA(label, text, sizeof text);
    CString full = CString(text) + displayName_ + ".";
    ::SetWindowTextA(label, full);
  }
  return TRUE;
}

// Only the edit control is changed; m_program gets the text when OK runs the data exchange.
void COpenWithDlg::OnBrowse() {
  CString filter, title;
  filter.LoadString(kProgramsFilterId);
  title.LoadString(kBrowseTitleId);
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter, this);
  // Only a pointer is stored, so title must live until DoModal returns.
  dialog.m_ofn.lpstrTitle = title;
  if (dialog.DoModal() == IDOK) ::SetDlgItemTextA(m_hWnd, kOpenWithProgramId, dialog.GetPathName());
}

void COpenWithDlg::OnOK() {
  // The base call comes first because its data exchange brings the edit text into m_program.
  CDialog3D::OnOK();
  // The user's own program line, split as a desktop entry's would be; the
  // file is one argument of its own whatever it holds.
  std::vector<std::string> argv;
  // "gimp -n" becomes gimp, -n and the path. If the user typed %f already, the added one yields
  // nothing. An empty line is refused, since %f would then name the program, and launched_ keeps
  // its null handle.
  const std::string line = std::string(LPCSTR(m_program)) + " %f";
  if (parseDesktopExec(line, LPCSTR(path_), DesktopEntryInfo(), argv)) start(argv, &launched_);
}
