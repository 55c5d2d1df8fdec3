// The start of a demo that runs the program as it starts, on a display,
// against the server double on the port given: the program's wiring, a
// handler for every modal box and dialog, and a timer that tells what the
// screen shows; then the program's message loop. Its exit code is said as
// "EXIT <code>". Arguments after the port are the program's command line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/appwiring.h"
#include "platform/base/module.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "connect/conndef.h"

namespace tmtest {

inline int runProgramDemo(int argc, char** argv, PlatformModalHandler onModal, TIMERPROC watch) {
  if (argc < 2 || !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: DISPLAY=... TESMARIN_HOME=... %s PORT\n", argv[0]);
    return 2;
  }
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  platformSetModuleFolder(GLYPHSET_DIR);
  tcpRegistrationValue = WORD(atoi(argv[1]));
  wireApplication();
  platformSetModalHandler(onModal, nullptr);
  ::SetTimer(nullptr, 1, 50, watch);
  // What follows the port is the program's command line ("-Automation").
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  int code = AfxWinMain(int(args.size()), args.data());
  printf("EXIT %d\n", code);
  fflush(stdout);
  return code;
}

}  // namespace tmtest
