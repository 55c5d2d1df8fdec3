#include "shell/appcontext.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/base/fsname.h"
#include "platform/base/kernel.h"
#include "shell/strutil.h"

namespace {
const CVersionInfo* programVersion = nullptr;
}

void setProgramVersionInfo(const CVersionInfo* info) { programVersion = info; }

CString getModuleFileName() {
  char path[261] = {0};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // In 1252 like every name from the system; empty when 1252 cannot hold it.
  std::string name;
  return n > 0 && nameFromFs(path, &name) ? CString(name.c_str()) : CString();
}

CString getModuleDirectory() {
  CString dir = getPathDirectory(getModuleFileName());
  // Paths here are POSIX paths: the folder ends with '/'.
  if (dir.IsEmpty() || dir[dir.GetLength() - 1] != '/') dir += '/';
  return dir;
}

CAppContext::CAppContext(LPCSTR productName, LPCSTR companyName) : productName_(productName ? productName : "") {
  if (productName && *productName && companyName && *companyName)
    keyText_ = CString("Software\\") + companyName + "\\" + productName;
  // Named after the program file; whether it existed is not asked: any
  // number of copies run side by side.
  mutex_ = CreateMutexA(nullptr, FALSE, getPathFileName(getModuleFileName()));
}

CAppContext::~CAppContext() {
  POSITION pos = owned_.GetStartPosition();
  while (pos) {
    void* key;
    void* value;
    owned_.GetNextAssoc(pos, key, value);
    delete static_cast<CObject*>(value);
  }
  owned_.RemoveAll();
  if (mutex_) CloseHandle(mutex_);
}

int CAppContext::logText(LPCSTR format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return -1;
}

BOOL CAppContext::open(const CLevelEntry* levels, int count) {
  // No log type is ever registered here: a list is refused as it stands.
  if (levels && count > 0) return FALSE;
  return FALSE;
}

BOOL CAppContext::close() {
  unregisterAll();
  unregisterOwn();
  return TRUE;
}

CString programProductVersionText() {
  if (!programVersion) return CString();
  return versionText(programVersion->productHigh, programVersion->productLow);
}

CString CAppContext::getProductVersionText() const {
  return programProductVersionText();
}

CString CAppContext::getBuildText() const {
  if (!programVersion) return CString();
  CString text = "Build " + versionText(programVersion->fileHigh, programVersion->fileLow) + " (32-bit)";
  if (!programVersion->comments.IsEmpty()) text += " " + programVersion->comments;
  return text;
}
