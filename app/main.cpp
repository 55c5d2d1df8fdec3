// The program: one application object, run by the class library's start.
#include "platform/mfc/winapp.h"
#include "app/appwiring.h"
#include "app/clientapp.h"

CClientApp theApp;

int main(int argc, char** argv) {
  wireApplication();
  return AfxWinMain(argc, argv);
}
