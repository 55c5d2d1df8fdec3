// Opening sessions through stored definitions over the program's whole
// network path (network session, network manager, tcplink, loopback) to the
// server double: each transport's open and its failures, the logon without
// a dialog, and the Open Session dialog worked through the platform's modal
// hook: typing, OK, Enter, a refused password tried again over the same
// line, a server that never answers, a line that drops while logging on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "connect/conndef.h"
#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/opensessiondlg.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "tests/connect/connectfixture.h"
#include "tests/connect/e2e_peer.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

const char kUnreachable[] =
    "The Tesmarin server could not be reached.  There may be network problems or your connection information "
    "may be incorrect.  Please contact your system administrator.";
const char kCannotConnect[] =
    "Unable to connect to the Tesmarin server.  There may be network problems or the server may be "
    "unavailable.  Contact your system administrator.";
const char kNeedName[] = "A user name needs to be provided before you can open a session.";
const char kNoConnections[] =
    "No server connections are configured.  Please select the \"Connections...\" button and configure a "
    "connection before trying to login.";

// The program's error boxes (through the shell) and every modal window
// (through the platform): texts kept, dialogs worked by the test's steps.
struct Modal {
  std::vector<std::string> boxes;
  std::vector<int> dialogs;
  std::vector<std::function<int(const PlatformModalRequest&)>> steps;
  size_t next = 0;
  static int shellBox(const MessageBoxRequest& r, void* self) {
    static_cast<Modal*>(self)->boxes.push_back(r.text ? r.text : "");
    return IDOK;
  }
  static int platform(const PlatformModalRequest& r, void* context) {
    auto* self = static_cast<Modal*>(context);
    if (r.kind == kModalMessageBox) {
      self->boxes.push_back(r.text ? r.text : "");
      return IDOK;
    }
    self->dialogs.push_back(r.templateId);
    if (self->next < self->steps.size()) return self->steps[self->next++](r);
    return IDCANCEL;
  }
  bool has(const std::string& text) const {
    for (auto& b : boxes)
      if (b == text) return true;
    return false;
  }
};

// Types into a control as the keyboard would.
void typeInto(HWND dialog, int id, const char* text) {
  HWND control = GetDlgItem(dialog, id);
  SetFocus(control);
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  for (const char* p = text; *p; ++p) SendMessageA(control, WM_CHAR, WPARAM(BYTE(*p)), 1);
}

std::string textOf(HWND dialog, int id) {
  char buffer[256] = "";
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

// Runs the dialog's messages (with its keyboard) until done or the time is up.
bool pumpDialog(HWND dialog, const std::function<bool()>& done, DWORD ms = 15000) {
  DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if (DWORD(GetTickCount() - start) > ms) return false;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsWindow(dialog) || !IsDialogMessageA(dialog, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

// An answer that presses nothing: the status line (no answer at all is
// given once the dialog has ended).
constexpr int kNothing = kOpenSessionStatusId;

// A click of the left button in the middle of a control, as the display
// would deliver it.
void click(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  platformInjectMouse(WM_MOUSEMOVE, x, y);
  platformInjectMouse(WM_LBUTTONDOWN, x, y);
  platformInjectMouse(WM_LBUTTONUP, x, y);
}

bool logonOver() {
  COpenSessionDlg* d = COpenSessionDlg::current();
  return !d || !d->logonRunning();
}

int openedCount = 0;
void countOpened(CClientSession*) { ++openedCount; }

class OpenSessionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!conntest::havePython()) GTEST_SKIP() << "python3 or the server double is missing";
    platformResetUi();
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    setMessageBoxHandler(Modal::shellBox, &modal);
    platformSetModalHandler(Modal::platform, &modal);
    WritePrivateProfileStringA(appSectionName(), nullptr, nullptr, kProgramIniFile);
    resetConfigWarning();
    conntest::setWaitSeconds(2);
    requestTimeoutMs = 10000;
    addProtocolStrings();
    spy.open();
    listOfNetWnds = new CListOfNetWnds;
    folder = tmtest::makeTempDir("tesmarin-open");
    ASSERT_TRUE(peer.start(TESMARIN_PEER_SERVER, nullptr, folder));
    tcpRegistrationValue = peer.port;
    openedCount = 0;
    setSessionOpenedHandler(countOpened);
  }
  void TearDown() override {
    setSessionOpenedHandler(nullptr);
    closeAllSessions();
    deleteClientNetWndSet();
    delete listOfNetWnds;
    listOfNetWnds = nullptr;
    pumpFor(20);
    peer.stop();
    if (!folder.empty()) tmtest::removeTree(folder);
    tcpRegistrationValue = kTcpRegistrationValue;
    requestTimeoutMs = 38000;
    platformSetModalHandler(nullptr, nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }
  static void closeAllSessions() {
    for (int round = 0; round < 10 && countOpenSessions() > 0; ++round) {
      std::vector<CClientSession*> open;
      for (int i = 0; i < CSessionTable::kSlots; ++i)
        if (auto* s = dynamic_cast<CClientSession*>(sessionTable.slot(i))) open.push_back(s);
      for (auto* s : open) {
        s->addRef();
        s->release();
      }
      pumpFor(20);
    }
  }
  static void define(const char* key, const char* value) {
    WritePrivateProfileStringA(appSectionName(), key, value, kProgramIniFile);
  }
  // The steps of a logon typed into the dialog: name, password, OK; then
  // the dialog's own messages until the logon is over.
  void typeAndLogOn(const char* name, const char* password) {
    modal.steps.push_back([=](const PlatformModalRequest& r) {
      typeInto(r.window, kOpenSessionNameId, name);
      typeInto(r.window, kOpenSessionPasswordId, password);
      return IDOK;
    });
    modal.steps.push_back([](const PlatformModalRequest& r) {
      EXPECT_TRUE(pumpDialog(r.window, logonOver));
      return kNothing;
    });
  }

  e2e::PeerProcess peer;
  std::string folder;
  Modal modal;
  tmtest::MainFrameSpy spy;
};

// --- opening definitions ---------------------------------------------------------------------

TEST_F(OpenSessionE2E, ATcpDefinitionCallsTheServerAndChecksItsVersion) {
  CTcpConnectionDef def("tDouble,#127.0.0.1", "Connect0");
  ASSERT_EQ(def.getIpFlag(), 1);
  CSession* first = def.open(nullptr, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->transportType(), WNET_TYPE_TCPIP);
  CSession* second = def.open(nullptr, 0);
  ASSERT_NE(second, nullptr);
  // One registration serves both.
  CClientNetWnd* window = clientNetWndSet()->windowFor(WNET_TYPE_TCPIP);
  EXPECT_EQ(window->registrationState(), CSessionWnd::kRegistered);
  EXPECT_EQ(window->sessionCount(), 2);
  EXPECT_TRUE(pumpUntil([&] { return peer.count("connected") == 2; }));
  first->hangup();
  second->hangup();
  EXPECT_EQ(window->sessionCount(), 0);
  EXPECT_TRUE(modal.boxes.empty());
}

TEST_F(OpenSessionE2E, FailedOpensReportUnlessQuiet) {
  struct Case {
    const char* stored;
    const char* box;  // null: the transport's own dialog
    int dialog;
  };
  const Case cases[] = {
      // Nobody listens there (all of 127/8 is this machine): the library's
      // reason follows the message.
      {"tNowhere,#127.0.0.2", kUnreachable, 0},
      // The transports' libraries of these networks are not in the folder.
      {"nLan,SERVER,2", "An error occurred initializing the NETBIOS transport.", 0},
      {"vBanyan,Server@Group@Org", "An error occurred initializing the Vines SPP transport.", 0},
      {"sNetWare,SERVER1", nullptr, int(kSpxInitDialogId)},
  };
  // A folder that holds the TCP/IP library alone.
  std::string onlyTcp = tmtest::makeTempDir("tcp-only");
  ASSERT_EQ(symlink(TCPLINK_DIR "/tcplink.so", (onlyTcp + "/tcplink.so").c_str()), 0);
  linkmgrSetLibraryFolder(onlyTcp.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CConnectionDef* def = createConnectionDef(c.stored, "Connect0");
    ASSERT_NE(def, nullptr);
    modal.boxes.clear();
    modal.dialogs.clear();
    EXPECT_EQ(def->open(nullptr, 1), nullptr);
    EXPECT_TRUE(modal.boxes.empty());
    EXPECT_TRUE(modal.dialogs.empty());
    EXPECT_EQ(def->open(nullptr, 0), nullptr);
    if (c.box == kUnreachable) {
      ASSERT_EQ(modal.boxes.size(), 1u);
      EXPECT_EQ(modal.boxes[0], std::string(kUnreachable) + "\n\n[TCP/IP] Failed to connect to 127.0.0.2, rc=10061");
    } else if (c.box) {
      EXPECT_EQ(modal.boxes, std::vector<std::string>{c.box});
    } else {
      EXPECT_EQ(modal.dialogs, std::vector<int>{c.dialog});
    }
    delete def;
  }
  // A NetBIOS adapter whose registration failed keeps no window: only the
  // TCP/IP window is left.
  EXPECT_EQ(CSessionWnd::windowCount(), 1);
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  tmtest::removeTree(onlyTcp);
}

// --- without a dialog ------------------------------------------------------------------------

TEST_F(OpenSessionE2E, AutomationLogsOnQuietlyAndWipesThePassword) {
  CString password = "secret";
  CClientSession* s = openSessionFromDefinition("tDouble,#127.0.0.1", "Bob Jones", password);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(password.IsEmpty());
  EXPECT_TRUE(isOpenSession(s));
  EXPECT_TRUE(s->isQuiet());
  EXPECT_EQ(peer.count("logon", "\"status\": 0"), 1);

  const struct {
    const char* definition;
    const char* name;
    const char* password;
  } refused[] = {
      {"tDouble,#127.0.0.1", "Bob Jones", "wrong"},
      {"tDouble,#127.0.0.1", "Bob Jones,shoe=7", "secret"},
      {"tDouble,#127.0.0.1", "", "secret"},
      {"tNowhere,#127.0.0.2", "Bob Jones", "secret"},
      {"xDouble,#127.0.0.1", "Bob Jones", "secret"},
      {"t", "Bob Jones", "secret"},
      {"aHome,2,9600,555,<Hayes", "Bob Jones", "secret"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.definition) + " " + r.name);
    CString p = r.password;
    EXPECT_EQ(openSessionFromDefinition(r.definition, r.name, p), nullptr);
    EXPECT_TRUE(p.IsEmpty());
  }
  EXPECT_EQ(countOpenSessions(), 1);
  EXPECT_TRUE(modal.boxes.empty()) << modal.boxes[0];
  EXPECT_TRUE(spy.shown.empty());
}

// --- the dialog ------------------------------------------------------------------------------

TEST_F(OpenSessionE2E, TheDialogLogsOnAndTheCommandKeepsNameAndServer) {
  // Sorted by name the list shows Alpha first; the entry picked is the
  // definition opened all the same.
  define("Connect0", "tZeta,#127.0.0.2");
  define("Connect1", "tAlpha,#127.0.0.1");
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_EQ(r.templateId, int(kOpenSessionTemplateId));
    EXPECT_EQ(textOf(r.window, kOpenSessionNameId), "");
    EXPECT_EQ(SendDlgItemMessageA(r.window, kOpenSessionServerId, CB_GETCURSEL, 0, 0), 1);  // Zeta: index 0
    SendDlgItemMessageA(r.window, kOpenSessionServerId, CB_SELECTSTRING, WPARAM(-1),
                        reinterpret_cast<LPARAM>("Alpha"));
    typeInto(r.window, kOpenSessionNameId, "Bob Jones");
    typeInto(r.window, kOpenSessionPasswordId, "secret");
    // Enter in the password field presses the default button.
    PostMessageA(GetDlgItem(r.window, kOpenSessionPasswordId), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(pumpDialog(r.window, [] {
      return COpenSessionDlg::current() && COpenSessionDlg::current()->openedSession();
    }));
    return IDCANCEL;  // not pressed when the dialog has ended
  });
  EXPECT_EQ(runOpenSessionCommand(nullptr), 0);
  EXPECT_EQ(countOpenSessions(), 1);
  EXPECT_EQ(openedCount, 1);
  EXPECT_EQ(std::string(LPCSTR(CIniFile().getString(nullptr, "LastUser", ""))), "Bob Jones");
  EXPECT_EQ(CIniFile().getInt(nullptr, "LastServer", -1), 1);
  EXPECT_TRUE(modal.boxes.empty());
  // The password never reached the INI file.
  char all[4096];
  DWORD n = GetPrivateProfileStringA(appSectionName(), nullptr, "", all, sizeof all, kProgramIniFile);
  for (DWORD i = 0; i < n && all[i]; i += DWORD(strlen(&all[i]) + 1))
    EXPECT_EQ(CIniFile().getString(nullptr, &all[i], "").Find("secret"), -1) << &all[i];

  // Next time the dialog starts from what was kept; Cancel keeps it as it was.
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_EQ(textOf(r.window, kOpenSessionNameId), "Bob Jones");
    char server[64] = "";
    int at = int(SendDlgItemMessageA(r.window, kOpenSessionServerId, CB_GETCURSEL, 0, 0));
    SendDlgItemMessageA(r.window, kOpenSessionServerId, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(server));
    EXPECT_STREQ(server, "Alpha");
    typeInto(r.window, kOpenSessionNameId, "Someone Else");
    return IDCANCEL;
  });
  EXPECT_EQ(runOpenSessionCommand(nullptr), IDCANCEL);
  EXPECT_EQ(std::string(LPCSTR(CIniFile().getString(nullptr, "LastUser", ""))), "Bob Jones");
}

TEST_F(OpenSessionE2E, AWrongPasswordIsTypedAgainOverTheSameLine) {
  define("Connect0", "tDouble,#127.0.0.1");
  typeAndLogOn("Bob Jones", "wrong");
  modal.steps.push_back([&](const PlatformModalRequest& r) {
    COpenSessionDlg* d = COpenSessionDlg::current();
    EXPECT_NE(d->connection(), nullptr) << "the line stays up";
    EXPECT_EQ(textOf(r.window, kOpenSessionPasswordId), "");
    EXPECT_EQ(GetFocus(), GetDlgItem(r.window, kOpenSessionPasswordId));
    EXPECT_EQ(textOf(r.window, kOpenSessionNameId), "Bob Jones");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(r.window, IDOK)));
    typeInto(r.window, kOpenSessionPasswordId, "secret");
    return IDOK;
  });
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_TRUE(pumpDialog(r.window, logonOver));
    return kNothing;
  });
  COpenSessionDlg dialog;
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_NE(dialog.openedSession(), nullptr);
  ASSERT_EQ(spy.shown.size(), 1u);
  EXPECT_EQ(spy.shown[0].first, WPARAM(1025));  // the wrong-password text
  EXPECT_EQ(peer.count("connected"), 1);
  EXPECT_EQ(peer.count("logon"), 2);
}

TEST_F(OpenSessionE2E, AnUnknownUserGoesBackToTheName) {
  define("Connect0", "tDouble,#127.0.0.1");
  typeAndLogOn("Nobody Here", "secret");
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_EQ(GetFocus(), GetDlgItem(r.window, kOpenSessionNameId));
    click(r.window, IDCANCEL);
    pumpFor(300);
    return kNothing;
  });
  modal.steps.push_back([](const PlatformModalRequest&) {
    ADD_FAILURE() << "the click on Cancel did not end the dialog";
    return IDCANCEL;
  });
  COpenSessionDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(countOpenSessions(), 0);
  ASSERT_EQ(spy.shown.size(), 1u);
  EXPECT_EQ(spy.shown[0].first, WPARAM(1040));  // the unknown-user text
  // The line was given up with the dialog.
  EXPECT_TRUE(pumpUntil([&] { return peer.count("disconnected") == 1; }));
}

TEST_F(OpenSessionE2E, RefusalsBeforeAnythingIsOpened) {
  // No name: the warning, the focus on the name, and no call.
  define("Connect0", "tDouble,#127.0.0.1");
  modal.steps.push_back([](const PlatformModalRequest& r) {
    typeInto(r.window, kOpenSessionPasswordId, "secret");
    return IDOK;
  });
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_EQ(GetFocus(), GetDlgItem(r.window, kOpenSessionNameId));
    return IDCANCEL;
  });
  {
    COpenSessionDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(modal.boxes, std::vector<std::string>{kNeedName});
  EXPECT_EQ(peer.count("connected"), 0);

  // No definitions at all.
  WritePrivateProfileStringA(appSectionName(), nullptr, nullptr, kProgramIniFile);
  modal.boxes.clear();
  modal.steps.push_back([](const PlatformModalRequest& r) {
    typeInto(r.window, kOpenSessionNameId, "Bob Jones");
    return IDOK;
  });
  modal.steps.push_back([](const PlatformModalRequest&) { return IDCANCEL; });
  {
    COpenSessionDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(modal.boxes, std::vector<std::string>{kNoConnections});

  // A name qualified with a keyword nobody knows.
  define("Connect0", "tDouble,#127.0.0.1");
  modal.boxes.clear();
  typeAndLogOn("Bob Jones,shoe=7", "secret");
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(r.window, IDOK)));
    return IDCANCEL;
  });
  {
    COpenSessionDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(modal.boxes, std::vector<std::string>{"Invalid keyword used to qualify user name"});
  EXPECT_EQ(peer.count("logon"), 0);
}

TEST_F(OpenSessionE2E, AServerThatNeverAnswersTimesTheLogonOut) {
  define("Connect0", "tDouble,#127.0.0.1");
  ASSERT_TRUE(peer.ok("script stall 67"));
  requestTimeoutMs = 1000;  // the connect timer: 1.52 s
  typeAndLogOn("Bob Jones", "secret");
  modal.steps.push_back([](const PlatformModalRequest& r) {
    COpenSessionDlg* d = COpenSessionDlg::current();
    EXPECT_EQ(d->connection(), nullptr);
    EXPECT_EQ(d->connectingSession(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(r.window, IDOK)));
    return IDCANCEL;
  });
  COpenSessionDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(modal.boxes, std::vector<std::string>{kCannotConnect});
  EXPECT_TRUE(pumpUntil([&] { return peer.count("disconnected") == 1; }));
}

TEST_F(OpenSessionE2E, ALineThatDropsWhileLoggingOnIsForgotten) {
  define("Connect0", "tDouble,#127.0.0.1");
  ASSERT_TRUE(peer.ok("script drop"));
  typeAndLogOn("Bob Jones", "secret");
  modal.steps.push_back([](const PlatformModalRequest& r) {
    COpenSessionDlg* d = COpenSessionDlg::current();
    EXPECT_EQ(d->connectingSession(), nullptr);
    EXPECT_FALSE(d->logonRunning());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(r.window, IDOK)));
    return IDCANCEL;
  });
  COpenSessionDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(countOpenSessions(), 0);
  EXPECT_FALSE(spy.shown.empty()) << "the end of the line is reported";
}

// The dialog's window goes (as its owner's going takes it) while the logon
// waits for the read list: the wait ends at once, its request is cancelled,
// and the logon tells the gone dialog nothing more: no session opens, and
// the line goes with the dialog.
e2e::PeerProcess* listPeer = nullptr;
HWND dialogToDestroy = nullptr;
void CALLBACK destroyOnceTheListIsAsked(HWND, UINT, UINT_PTR timer, DWORD) {
  if (listPeer->count("request", "\"opcode\": 62") == 0) return;
  KillTimer(nullptr, timer);
  if (IsWindow(dialogToDestroy)) DestroyWindow(dialogToDestroy);
}

TEST_F(OpenSessionE2E, ADialogDestroyedWhileTheReadListComesIsToldNothingMore) {
  define("Connect0", "tDouble,#127.0.0.1");
  ASSERT_TRUE(peer.ok("script slow 62 2000"));
  listPeer = &peer;
  modal.steps.push_back([](const PlatformModalRequest& r) {
    typeInto(r.window, kOpenSessionNameId, "Bob Jones");
    typeInto(r.window, kOpenSessionPasswordId, "secret");
    dialogToDestroy = r.window;
    SetTimer(nullptr, 0, 20, destroyOnceTheListIsAsked);
    return IDOK;
  });
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_TRUE(pumpDialog(r.window, [&] { return !IsWindow(r.window); }));
    return kNothing;
  });
  {
    COpenSessionDlg dialog;
    dialog.DoModal();
    EXPECT_EQ(dialog.openedSession(), nullptr);
  }
  EXPECT_EQ(openedCount, 0);
  EXPECT_TRUE(pumpUntil([&] { return peer.count("cancel") == 1 && peer.count("disconnected") == 1; }, 15000));
  EXPECT_EQ(countOpenSessions(), 0);
  EXPECT_TRUE(modal.boxes.empty());
}

INT_PTR addBeta(CWnd*, int* selected) {
  WritePrivateProfileStringA(appSectionName(), "Connect1", "tBeta,#127.0.0.1", kProgramIniFile);
  *selected = 1;
  return IDOK;
}

TEST_F(OpenSessionE2E, TheConnectionsButtonReadsTheListAgain) {
  define("Connect0", "tDouble,#127.0.0.1");
  setConnectionsDialogProc(addBeta);
  modal.steps.push_back([](const PlatformModalRequest& r) {
    EXPECT_EQ(SendDlgItemMessageA(r.window, kOpenSessionServerId, CB_GETCOUNT, 0, 0), 1);
    click(r.window, kOpenSessionConnectionsId);
    EXPECT_TRUE(pumpDialog(r.window, [&] {
      return SendDlgItemMessageA(r.window, kOpenSessionServerId, CB_GETCOUNT, 0, 0) == 2;
    }, 5000));
    char server[64] = "";
    GetDlgItemTextA(r.window, kOpenSessionServerId, server, sizeof server);
    EXPECT_STREQ(server, "Beta");
    return IDCANCEL;
  });
  COpenSessionDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  setConnectionsDialogProc(nullptr);
}

// A call result reaches only the dialog connecting that very session.
TEST_F(OpenSessionE2E, ACallResultActsOnlyOnTheDialogConnectingThatSession) {
  CClientNetWnd* window = clientNetWndSet()->windowFor(WNET_TYPE_TCPIP);
  CClientRemoteSession stranger(window);
  EXPECT_FALSE(COpenSessionDlg::callCompleted(&stranger, TRUE));  // no dialog at all

  define("Connect0", "tDouble,#127.0.0.1");
  ASSERT_TRUE(peer.ok("script stall 67"));
  modal.steps.push_back([&](const PlatformModalRequest& r) {
    typeInto(r.window, kOpenSessionNameId, "Bob Jones");
    typeInto(r.window, kOpenSessionPasswordId, "secret");
    return IDOK;
  });
  modal.steps.push_back([&](const PlatformModalRequest&) {
    COpenSessionDlg* d = COpenSessionDlg::current();
    EXPECT_NE(d->connectingSession(), nullptr);
    EXPECT_TRUE(d->logonRunning());
    EXPECT_FALSE(COpenSessionDlg::callCompleted(&stranger, FALSE));
    COpenSessionDlg::forgetSession(&stranger);
    EXPECT_TRUE(d->logonRunning());
    EXPECT_NE(d->connection(), nullptr);
    return IDCANCEL;
  });
  COpenSessionDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(modal.boxes.empty());
}

}  // namespace
