// The client upgrade agent: a server's offer of a newer client (message 44)
// is shown with its files; on the user's consent the files are fetched over
// the session into temporary files in the program's folder, checked, and
// only when all are in do they replace the old ones, which are kept until
// every replacement succeeded. Any failure puts the folder back as it was.
// The server hears the outcome as [its job id, u8 status].
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "protocol/sessiondlgbase.h"

class CClientConnection;
class CFlat;
class CItem;

// Answers to the server.
enum UpgradeStatus : BYTE {
  kUpgradeAccepted = 0,
  kUpgradeLater = 1,
  kUpgradeDeclined = 2,
  kUpgradeFailed = 3,
  kUpgradeDone = 4,
};

// Bits of a file's entry word.
enum : WORD {
  kUpgradeListEnd = 0x0100,
  kUpgradeStartFile = 0x0400,
  kUpgradeSystemFile = 0x0800,
  kUpgradeMoreMask = 0x0020 | 0x0040 | 0x0080,
};

// What the agent needs of the program around it; an empty hook takes the
// default named.
struct UpgradeHooks {
  // The program's folder (default: the folder of the running program).
  CString (*programDirectory)() = nullptr;
  // Bytes free for an unprivileged user on the folder's file system
  // (default: statvfs).
  unsigned long long (*freeSpace)(LPCSTR folder) = nullptr;
  // Renames a file over another (default: rename); 0 on success.
  int (*renameFile)(LPCSTR from, LPCSTR to) = nullptr;
  // Starts a program with the path as its only argument, no shell between
  // (default: posix_spawn); TRUE when it started.
  BOOL (*startProgram)(LPCSTR path) = nullptr;
  // Closes the program once the new files are in (the main frame's close).
  void (*closeProgram)() = nullptr;
};
void setUpgradeHooks(const UpgradeHooks& hooks);

// A plain file name: not empty, not "." or "..", no folder separator and no
// control character.
BOOL isPlainUpgradeName(LPCSTR name);

// One offered file.
struct UpgradeFile {
  CItem* item = nullptr;  // the file item of the offer, owned by the list
  WORD flags = 0;         // the entry word
  CString name;
  DWORD size = 0;
  CString destination;    // the final path in the program's folder
  CString temporary;      // where it is fetched to
  CString backup;         // where the old file waits until all are in
  BOOL hadOld = FALSE;
  BOOL moved = FALSE;
};

// The offer's file list, owning its items.
class CUpgradeFileList {
 public:
  CUpgradeFileList() = default;
  CUpgradeFileList(const CUpgradeFileList&) = delete;
  CUpgradeFileList& operator=(const CUpgradeFileList&) = delete;
  ~CUpgradeFileList();
  std::vector<UpgradeFile> files;
};

// Entry of server message 44 (read position after the message id).
void checkForUpgrade(CClientConnection* connection, CFlat* flat);

// The offer: Upgrade Now, Procrastinate, Skip Upgrade.
class CUpgradeDlg : public CSessionDlgBase {
 public:
  static constexpr UINT kTemplateId = 1079;
  static constexpr int kUpgradeNowId = 2142;
  static constexpr int kSkipId = 3;
  static constexpr int kExplanationId = 2125;
  static constexpr int kFileListId = 2143;

  CUpgradeDlg(CWnd* parent, CClientSession* session, const CString& programDirectory, WORD version,
              const CUpgradeFileList& list);
  BOOL OnInitDialog() override;
  afx_msg void OnUpgradeNow();
  afx_msg void OnSkip();
  DECLARE_MESSAGE_MAP()

 private:
  const CString& directory_;
  WORD version_;
  const CUpgradeFileList& list_;
};

// The copying: one file after another into temporary files, then all into
// place.
class CUpgradeCopyDlg : public CSessionDlgBase {
 public:
  static constexpr UINT kTemplateId = 1080;
  static constexpr int kPathId = 107;

  CUpgradeCopyDlg(CWnd* parent, CClientSession* session, const CString& programDirectory, CUpgradeFileList& list);
  ~CUpgradeCopyDlg() override;

  WORD serverJobId = 0;
  CClientConnection* connection = nullptr;

  // Checks the room, answers 0 and runs the dialog.
  void run();
  void sendStatus(BYTE status);
  // Status 3 and "Upgrade failed.".
  void fail();
  void deleteTemporaryFiles();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnCancel() override;

 protected:
  void onSessionClosing() override;

 private:
  static void downloaded(BYTE result, LPCSTR path, void* arg);
  void downloadNext();
  // Cancels the running download of the current file, if any.
  void cancelDownload();
  // Every file into place, or every file back; TRUE when all are in.
  BOOL install();
  void rollBack();
  void finish(BOOL failed);

  CString shownPath_;
  const CString& directory_;
  CUpgradeFileList& list_;
  int current_ = -1;
  BOOL ended_ = FALSE;
};

// The copy dialog whose download runs, or null.
extern CUpgradeCopyDlg* currentUpgradeCopyDlg;
