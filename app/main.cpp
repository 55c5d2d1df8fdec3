// The program: one application object, run by the class library's start.
#include "platform/mfc/winapp.h"
#include "shell/appwiring.h"
#include "shell/clientapp.h"

CClientApp theApp;

int main(int argc, char** argv) {
  wireApplication();
  return AfxWinMain(argc, argv);
}
