// Opening a local file with the desktop's application for its type. The
// type comes from "xdg-mime query filetype", its application from
// "xdg-mime query default", whose desktop entry's Exec line becomes an
// argument list; without an entry xdg-open takes the path as its one
// argument, and when nothing starts, the Open File dialog asks for a
// program. Programs are started from argument lists only, so a path's
// blanks, quotes and '$' never reach a shell. Files that are programs or
// scripts start only after the user said Yes.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "shell/dialog3d.h"

// The caller's record of a started program: the process handle (the
// caller's to close) and the process id.
struct LaunchedProcess {
  HANDLE process = nullptr;
  DWORD processId = 0;
};

enum : UINT {
  kLaunchErrorMsg = 1100,     // "An error occurred when trying to launch the application."
  kStartProgramQuestion = 1149,
  kOpenWithTemplate = 1004,
  kOpenWithProgramId = 2005,
  kOpenWithBrowseId = 2006,
  kOpenWithLabelId = 2007,
  kBrowseTitleId = 17,
  kProgramsFilterId = 16,
};

// An Exec value of a desktop entry (string escapes already undone) made
// into an argument list for the file: arguments split at blanks outside
// double quotes, quoted ones taken with their backslash escapes; %f %F %u
// %U give the path as it stands, %c the name, %k the entry's location, %i
// "--icon" and the icon, %% a '%'; the deprecated codes are dropped. A line
// without a file code gets the path as its last argument. FALSE for a line
// that is empty, has an open quote or an unknown code, or whose program
// name would come from a field code.
struct DesktopEntryInfo {
  std::string name;
  std::string icon;
  std::string location;
};
BOOL parseDesktopExec(const std::string& exec, const std::string& filePath, const DesktopEntryInfo& entry,
                      std::vector<std::string>& argv);
// The value of a key of a desktop file's [Desktop Entry] group with its
// string escapes undone (\s \n \t \r \\); FALSE when there is none.
BOOL desktopEntryValue(const std::string& fileText, const std::string& key, std::string& value);
// The desktop file of an entry id in the data folders (XDG_DATA_HOME, then
// XDG_DATA_DIRS), empty when there is none. Ids with '/' are refused.
std::string findDesktopFile(const std::string& desktopId);

// Programs and scripts: ELF, MZ, "#!" and desktop entries by their first
// bytes, and the MIME types of executables and scripts.
BOOL isProgramType(const std::string& mimeType);
BOOL isProgramFile(LPCSTR path, const std::string& mimeType);
// The question before a program file starts: TRUE only after Yes (No is
// the default button).
BOOL confirmProgramStart(LPCSTR path, LPCSTR displayName, HWND owner);

// A display name shortened for the dialog: over 25 characters, its first
// 11, "..." and its last 11.
CString shortDisplayName(LPCSTR displayName);

// Whether the desktop names an application for the file's type.
BOOL hasAssociatedApp(LPCSTR path);
// Starts the file's application; TRUE when a program was started (and, with
// out, its process handed over).
BOOL openWithAssociatedApp(LPCSTR path, LPCSTR displayName, HWND owner, LaunchedProcess* out);
// The Open File dialog; TRUE when it ended with OK and a program started.
BOOL askProgramAndRun(HWND owner, LPCSTR path, LPCSTR displayName, LaunchedProcess* out);

// The opener of launched downloads (setFileOpener): the process handle or
// null.
HANDLE openFileForWatch(LPCSTR path, LPCSTR displayName);

// Test hooks: the program that answers the MIME questions (default
// "xdg-mime") and the one that opens a file of no known application
// (default "xdg-open"); the Open File dialog's stand-in.
void setDesktopTools(LPCSTR mimeTool, LPCSTR openTool);
typedef BOOL (*AskProgramProc)(HWND owner, LPCSTR path, LPCSTR displayName, LaunchedProcess* out);
void setAskProgramProc(AskProgramProc proc);

class COpenWithDlg : public CDialog3D {
 public:
  COpenWithDlg(CWnd* owner, LPCSTR path, LPCSTR displayName);
  const LaunchedProcess& launched() const { return launched_; }

  CString m_program;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnBrowse();

 private:
  CString path_;
  CString displayName_;
  LaunchedProcess launched_;
  DECLARE_MESSAGE_MAP()
};
