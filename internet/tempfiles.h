// Temporary files of downloaded documents: a path per address (named after
// the address's last step), remembered in the INI file so the files can be
// deleted when the program ends, even after a crash.
#pragma once

#include "platform/mfc/cstring.h"

class TempFileMaker {
 public:
  virtual ~TempFileMaker() = default;
  // The temporary path for address; with remember set the path is added to
  // the remembered list ("Error accessing registry" when that fails). The
  // path is returned in any case.
  virtual CString makeTempPath(LPCSTR address, int remember) = 0;
  // Creates a new file of its own (exclusive, mode 0600) for the address:
  // the address's last step with a few random characters before its
  // extension. Its path goes to *path (remembered with remember set); the
  // result is the open descriptor, or -1.
  virtual int createTempFile(LPCSTR address, int remember, CString* path);
};

// The program keeps one, as a static object of the main frame's unit; it
// makes itself the one tempFiles points to.
class TempFileList : public TempFileMaker {
 public:
  TempFileList();
  // Deletes the remembered files; those that could not be deleted for lack
  // of access (still open elsewhere) stay remembered for the next exit.
  ~TempFileList() override;
  TempFileList(const TempFileList&) = delete;
  TempFileList& operator=(const TempFileList&) = delete;

  CString makeTempPath(LPCSTR address, int remember) override;
  int createTempFile(LPCSTR address, int remember, CString* path) override;

 private:
  void remember_(const CString& path);
};

extern TempFileMaker* tempFiles;

// The folder the temporary files go to: a folder of the user's own (mode
// 0700) in the system's temporary folder, so that nobody else can place a
// file or a link under a name a download will use. Ends in '/'.
const CString& privateTempDirectory();

// What the user is told when a download was stopped for lack of room.
CString noRoomText(const char* name);
