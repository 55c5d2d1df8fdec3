/*
 * Builds a version record from the version macros and hands it to the application context,
 * registers the program's pictures, then installs default-constructed start-up and main frame
 * hooks.
 */
#include "shell/appwiring.h"

#include "platform/res/programpictures.h"
#include "shell/appcontext.h"
#include "shell/clientapp.h"
#include "shell/mainframe.h"

#ifndef TESMARIN_VERSION_MAJOR
#define TESMARIN_VERSION_MAJOR 0
#define TESMARIN_VERSION_MINOR 0
#define TESMARIN_VERSION_PATCH 0
#endif

namespace {

CVersionInfo programVersion() {
  CVersionInfo v;
  // Version 2.5.3 gives a high part of 0x00020005 and a low part of 0x00030000.
  v.productHigh = v.fileHigh = (DWORD(TESMARIN_VERSION_MAJOR) << 16) | DWORD(TESMARIN_VERSION_MINOR);
  v.productLow = v.fileLow = DWORD(TESMARIN_VERSION_PATCH) << 16;
  return v;
}

}  // namespace

void wireApplication() {
  // Static, so the address handed over outlives this call.
  static const CVersionInfo version = programVersion();
  setProgramVersionInfo(&version);
  platformAddProgramPictures();

  StartupHooks startup;
  setStartupHooks(startup);

  MainFrameHooks frame;
  setMainFrameHooks(frame);
}
