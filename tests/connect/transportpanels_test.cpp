// The network transport panels: what each accepts and refuses, with its
// message, for a connection definition and for a server record alike.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "connect/asyncpanel.h"
#include "connect/conndef.h"
#include "connect/netbiospanel.h"
#include "connect/netwnd.h"
#include "connect/panelids.h"
#include "connect/spxpanel.h"
#include "connect/tcppanel.h"
#include "connect/vinespanel.h"
#include "panels_test.h"
#include "platform/linkmgr/linkmgr.h"
#include "tests/support/temp_home.h"

namespace {

using paneltest::Boxes;
using paneltest::pump;
using paneltest::type;

constexpr UINT kTestHostId = 9810;
const DLGITEMTABLE kHostItems[] = {
    {"Button", "OK", IDOK, 230, 128, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 230, 146, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The last value counts the entries of kHostItems, so it has to change whenever a button is added
// to or removed from that array.
const DLGTABLE kHostTemplate = {int(kTestHostId), nullptr, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 0, 292, 166,
                                "Panels", nullptr, 8, "MS Sans Serif", kHostItems, 2};

// A host showing the panels: 0 IPX/SPX, 1 NetBIOS, 2 TCP/IP, 3 Vines, 4 dial-up.
class PanelHost : public CPolyHost {
 public:
  // The panels are members of the host, so the pointers that panel() and createPanel() return stay
  // valid only while the host lives.
  CSpxPanel spx;
  CNetBiosPanel netbios;
  CTcpPanel tcp;
  CVinesPanel vines;
  CAsyncPanel async;
  // The index is not checked here: callers pass 0 to 4, in the order of the array, which has to
  // match the numbers the tests give to show().
  CTransportPanel* panel(int i) {
    CTransportPanel* all[] = {&spx, &netbios, &tcp, &vines, &async};
    return all[i];
  }
  CPolyChild* createPanel(int index) override {
    // Turns away an index past the last panel before panel() reads its five-entry array with it.
    if (index > 4) return nullptr;
    CTransportPanel* p = panel(index);
    // Each panel brings its own dialog template. A failed attach is reported as null, the same
    // answer as for an index that has no panel.
    return p->attach(this, p->templateId()) ? p : nullptr;
  }
};

// Counts the calls a panel makes to its listener, so a test can tell an edit that was reported
// from a load that was not.
struct Counter : CChangeReceiver {
  int changes = 0;
  void onChanged() override { ++changes; }
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    static std::once_flag once;
    // SetUp runs before every test, but the template table is static and needs registering only
    // once in the process, so the tests rely on it outlasting platformResetUi().
    std::call_once(once, [] { platformAddDialogTemplates(&kHostTemplate, 1); });
    boxes.install();
    host = new PanelHost;
    ASSERT_TRUE(host->create(kTestHostId, nullptr, FALSE));
    pump();
  }
  void TearDown() override {
    // The check covers a SetUp that failed before the host had a window. The window goes first,
    // while the modal handler is still installed.
    if (IsWindow(hostWnd())) DestroyWindow(hostWnd());
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  HWND hostWnd() const { return host->m_hWnd; }
  // The panel's window handle is read only after showPanel(), because the window comes from the
  // attach in createPanel(). Tests use the returned handle to reach the controls by id.
  HWND show(int index) {
    host->showPanel(index);
    return host->panel(index)->m_hWnd;
  }
  Boxes boxes;
  PanelHost* host = nullptr;
};

TEST_F(PanelTest, SpxAcceptsANameOrAWholeHexAddress) {
  HWND p = show(0);
  // Two rows show more than their message. The first has lower-case hex digits, which are accepted
  // and kept as typed. The fourth has a server name and a network but no node, and gets the "not
  // both" message, so that conflict is reported ahead of the missing node.
  struct Case {
    const char *server, *network, *node;
    const char* message;  // null: accepted
  } cases[] = {
      {"", "0000ABCD", "00001b2c3d4e", nullptr},
      {"FILESERVER", "", "", nullptr},
      {"", "", "", "Please enter either a server name or an address."},
      {"FILESERVER", "0000ABCD", "", "Please specify only a server name or an address but not both."},
      {"", "0000ABCD", "", "Please enter both a network and a node address."},
      {"", "0000ABC", "00001B2C3D4E", "Network address must be 8 digits"},
      {"", "0000ABCD", "00001B2C3D4", "Node address must be 12 digits"},
      {"", "0000ABCX", "00001B2C3D4E", "Network address must contain hex digits only"},
      {"", "0000ABCD", "00001B2C3D4G", "Node address must contain hex digits only"},
  };
  for (const Case& c : cases) {
    CSpxConnectionDef def(CString("Office"), "Connect0", 0);
    // Starts the definition clean, so a dirty flag of 1 after the save can only come from
    // saveToDef().
    def.setDirty(0);
    SetDlgItemTextA(p, kPanelServerNameId, c.server);
    SetDlgItemTextA(p, kPanelNetworkId, c.network);
    SetDlgItemTextA(p, kPanelNodeId, c.node);
    boxes.texts.clear();
    int ok = host->spx.saveToDef(&def);
    EXPECT_EQ(ok, c.message ? 0 : 1) << c.server << "|" << c.network << "|" << c.node;
    if (c.message) {
      EXPECT_EQ(boxes.last(), c.message);
      // A refused save must leave the definition clean, or the caller would take it for edited.
      EXPECT_EQ(def.isDirty(), 0);
      continue;
    }
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(def.isDirty(), 1);
    // The network field alone decides this, since an accepted row has either both address parts or
    // neither.
    bool byAddress = *c.network != 0;
    EXPECT_EQ(def.getAddressForm(), byAddress ? 1 : 0);
    EXPECT_STREQ(def.getServerName(), c.server);
    EXPECT_STREQ(def.getNetworkText(), c.network);
    EXPECT_STREQ(def.getNodeText(), c.node);
  }

  // A record: "network:node" with the address form, loaded back the same way.
  CServerInfo record;
  SetDlgItemTextA(p, kPanelServerNameId, "");
  SetDlgItemTextA(p, kPanelNetworkId, "0000ABCD");
  SetDlgItemTextA(p, kPanelNodeId, "00001B2C3D4E");
  EXPECT_EQ(host->spx.saveAddress(&record), 1);
  // The two boxes are joined by a colon into one text, while addressForm says how to read it. The
  // definition's stored text marks an address with "#" instead.
  EXPECT_STREQ(record.addressText, "0000ABCD:00001B2C3D4E");
  EXPECT_EQ(record.addressForm, 1);
  EXPECT_EQ(record.changed, 1);
  SetDlgItemTextA(p, kPanelNetworkId, "");
  host->spx.loadAddress(&record, nullptr);
  char buf[32];
  GetDlgItemTextA(p, kPanelNodeId, buf, sizeof buf);
  EXPECT_STREQ(buf, "00001B2C3D4E");
  // A refused record has already been marked changed.
  CServerInfo refused;
  // One digit is not the twelve a node needs, so the save is refused and the address text stays
  // empty.
  SetDlgItemTextA(p, kPanelNodeId, "1");
  EXPECT_EQ(host->spx.saveAddress(&refused), 0);
  EXPECT_EQ(refused.changed, 1);
  EXPECT_STREQ(refused.addressText, "");
}

TEST_F(PanelTest, SpxLoadsEitherFormFromADefinition) {
  HWND p = show(0);
  // Stored text is a kind letter and the display name, a comma, then either the server name or "#"
  // followed by network:node.
  CSpxConnectionDef byName("sOffice,FILESERVER", "Connect0");
  CSpxConnectionDef byAddress("sLab,#0000ABCD:00001B2C3D4E", "Connect1");
  char server[32], network[32], node[32];
  host->spx.loadFromDef(&byAddress);
  GetDlgItemTextA(p, kPanelServerNameId, server, 32);
  GetDlgItemTextA(p, kPanelNetworkId, network, 32);
  GetDlgItemTextA(p, kPanelNodeId, node, 32);
  EXPECT_STREQ(server, "");
  EXPECT_STREQ(network, "0000ABCD");
  EXPECT_STREQ(node, "00001B2C3D4E");
  // The second load runs on boxes still filled by the first, so it must empty the network box as
  // well as fill in the server name.
  host->spx.loadFromDef(&byName);
  GetDlgItemTextA(p, kPanelServerNameId, server, 32);
  GetDlgItemTextA(p, kPanelNetworkId, network, 32);
  EXPECT_STREQ(server, "FILESERVER");
  EXPECT_STREQ(network, "");
}

TEST_F(PanelTest, SpxServerListNeedsTheTransport) {
  std::string none = tmtest::makeTempDir("no-spxlink");
  // A registration an earlier test made would still stand: start without one.
  deleteClientNetWndSet();
  // Pointing the link manager at an empty folder means no transport library can be found. This has
  // to happen before the list is first dropped down.
  linkmgrSetLibraryFolder(none.c_str());
  HWND p = show(0);
  // No IPX/SPX transport here: each drop-down tries again and says so.
  for (int i = 0; i < 2; ++i)
    SendMessageA(p, WM_COMMAND, MAKEWPARAM(kPanelServerNameId, CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(GetDlgItem(p, kPanelServerNameId)));
  // Two drop-downs give two messages: a failed start is not remembered, and the next drop-down
  // tries again.
  ASSERT_EQ(boxes.names.size(), 2u);
  EXPECT_EQ(boxes.names[0], "#1055");
  EXPECT_EQ(boxes.names[1], "#1055");
  EXPECT_EQ(host->spx.serverListStarted(), 0);
  EXPECT_EQ(SendDlgItemMessageA(p, kPanelServerNameId, CB_GETCOUNT, 0, 0), 0);
  // Saving with no list started asks nothing of the network manager.
  SetDlgItemTextA(p, kPanelServerNameId, "FILESERVER");
  CSpxConnectionDef def(CString("Office"), "Connect0", 0);
  EXPECT_EQ(host->spx.saveToDef(&def), 1);
  // Still two entries, so the save raised no message of its own although the transport is missing.
  EXPECT_EQ(boxes.names.size(), 2u);
  // The registration and the library folder are shared by the whole process. Both are put back so
  // that later tests do not inherit the empty folder, which is deleted last.
  deleteClientNetWndSet();
  linkmgrSetLibraryFolder(nullptr);
  tmtest::removeTree(none);
}

TEST_F(PanelTest, NetBiosNameLengthAndAdapter) {
  HWND p = show(1);
  const std::string fifteen(15, 'N');
  // The limit is tested from both sides: 15 characters pass and 16 are refused.
  struct Case {
    std::string name;
    const char* message;
  } cases[] = {
      {fifteen, nullptr},
      {fifteen + "N", "The server name is too long."},
      {"", "Please enter a server name."},
  };
  for (const Case& c : cases) {
    CNetBiosConnectionDef def("nHere,OLD,0", "Connect0");
    host->netbios.loadFromDef(&def);
    type(p, kPanelServerNameId, c.name.c_str());
    boxes.texts.clear();
    EXPECT_EQ(host->netbios.saveToDef(&def), c.message ? 0 : 1) << c.name;
    if (c.message) {
      EXPECT_EQ(boxes.last(), c.message);
      // The refused name must not reach the definition, which keeps the one it was loaded with.
      EXPECT_STREQ(def.getNetbiosName(), "OLD");
    } else {
      EXPECT_STREQ(def.getNetbiosName(), c.name.c_str());
      EXPECT_EQ(def.isDirty(), 1);
    }
  }

  // The name untouched: only another adapter makes the definition dirty.
  CNetBiosConnectionDef def("nHere,SRV,1", "Connect0");
  host->netbios.loadFromDef(&def);
  EXPECT_EQ(IsDlgButtonChecked(p, kAdapterButtonIds[1]), UINT(BST_CHECKED));
  EXPECT_EQ(host->netbios.saveToDef(&def), 1);
  EXPECT_EQ(def.isDirty(), 0);
  // BM_CLICK acts like a user's click, so it both moves the check mark and notifies the panel. The
  // index in kAdapterButtonIds is the adapter number, here 2.
  SendDlgItemMessageA(p, kAdapterButtonIds[2], BM_CLICK, 0, 0);
  EXPECT_EQ(host->netbios.saveToDef(&def), 1);
  EXPECT_EQ(def.isDirty(), 1);
  EXPECT_EQ(def.getAdapter(), 2);

  // An adapter the panel cannot show (7) checks no button and is kept.
  CNetBiosConnectionDef high("nHere,SRV,7", "Connect0");
  host->netbios.loadFromDef(&high);
  for (int id : kAdapterButtonIds) EXPECT_EQ(IsDlgButtonChecked(p, id), UINT(BST_UNCHECKED));
  // Changing the name makes this a real save, which shows that the 7 survives even when other
  // parts of the definition are rewritten.
  type(p, kPanelServerNameId, "OTHER");
  EXPECT_EQ(host->netbios.saveToDef(&high), 1);
  EXPECT_EQ(high.getAdapter(), 7);

  // A record: "name,digit"; an adapter outside 0-3 in the record loads as 0.
  CServerInfo record;
  record.addressText = "SRV,9";
  host->netbios.loadAddress(&record, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(p, kAdapterButtonIds[0]), UINT(BST_CHECKED));
  // Nothing was typed, yet the record changes: 9 was loaded as adapter 0, so the text saved from
  // the panel, "SRV,0", differs from "SRV,9".
  EXPECT_EQ(host->netbios.saveAddress(&record), 1);
  EXPECT_STREQ(record.addressText, "SRV,0");
  EXPECT_EQ(record.changed, 1);
  CServerInfo same;
  same.addressText = "SRV,3";
  host->netbios.loadAddress(&same, nullptr);
  EXPECT_EQ(host->netbios.saveAddress(&same), 1);
  // Adapter 3 is within range, so the text comes out as it went in and the record is not marked.
  EXPECT_EQ(same.changed, 0);
}

TEST_F(PanelTest, TcpChecksTheDottedAddress) {
  HWND p = show(2);
  // The rows also fix the order of the checks. "10 1.2.3" has only three segments but gets the
  // digits message, so characters are checked before segments are counted. "10..2.3" does count as
  // four segments, and its empty one fails the range check.
  struct Case {
    const char* dotted;
    const char* message;
  } cases[] = {
      {"10.1.2.3", nullptr},
      {"10..2.3", "Each segment of the node must be a number from 0 to 255"},
      {"10.1.2.256", "Each segment of the node must be a number from 0 to 255"},
      {"0.0.0.0", nullptr},
      {"255.255.255.255", nullptr},
      {"10.1.2", "The node must contain four segments separated by periods"},
      {"10.1.2.3.4", "The node must contain four segments separated by periods"},
      {"10.1.2.x", "Node must contain only digits."},
      {"10 1.2.3", "Node must contain only digits."},
  };
  for (const Case& c : cases) {
    CTcpConnectionDef def(CString("Web"), "Connect0", 0);
    def.setDirty(0);
    host->tcp.loadFromDef(&def);
    type(p, kPanelIpAddressId, c.dotted);
    boxes.texts.clear();
    EXPECT_EQ(host->tcp.saveToDef(&def), c.message ? 0 : 1) << c.dotted;
    if (c.message) {
      EXPECT_EQ(boxes.last(), c.message);
      EXPECT_EQ(def.isDirty(), 0);
    } else {
      EXPECT_EQ(def.getIpFlag(), 1);
      EXPECT_STREQ(def.getAddressText(), c.dotted);
      EXPECT_EQ(def.isDirty(), 1);
    }
  }
}

TEST_F(PanelTest, TcpTakesOneOfHostNameAndAddress) {
  HWND p = show(2);
  // Typing an address beside the host name the definition had.
  CTcpConnectionDef named("tWeb,www.example.net", "Connect0");
  host->tcp.loadFromDef(&named);
  type(p, kPanelIpAddressId, "10.1.2.3");
  EXPECT_EQ(host->tcp.saveToDef(&named), 0);
  EXPECT_EQ(boxes.last(), "Please specify only a server name or an address but not both.");
  // Both cleared.
  type(p, kPanelServerNameId, "");
  type(p, kPanelIpAddressId, "");
  EXPECT_EQ(host->tcp.saveToDef(&named), 0);
  EXPECT_EQ(boxes.last(), "Please enter either a server name or an address.");
  // The host name replaced by an address.
  type(p, kPanelIpAddressId, "10.9.8.7");
  // The host name box is still empty from the step before, so the address now stands alone and is
  // accepted. The earlier refusals left the panel usable.
  EXPECT_EQ(host->tcp.saveToDef(&named), 1);
  EXPECT_EQ(named.getIpFlag(), 1);
  EXPECT_STREQ(named.getAddressText(), "10.9.8.7");
  // Untouched: nothing changes.
  CTcpConnectionDef dotted("tLab,#10.0.0.1", "Connect1");
  host->tcp.loadFromDef(&dotted);
  char buf[32];
  GetDlgItemTextA(p, kPanelServerNameId, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(host->tcp.saveToDef(&dotted), 1);
  EXPECT_EQ(dotted.isDirty(), 0);
  // A host name typed over the address, the address cleared: a host name.
  type(p, kPanelServerNameId, "lab.example.net");
  // The address has to be cleared too. With both boxes filled the save would be refused, as in the
  // first step of this test.
  type(p, kPanelIpAddressId, "");
  EXPECT_EQ(host->tcp.saveToDef(&dotted), 1);
  EXPECT_EQ(dotted.getIpFlag(), 0);
  EXPECT_STREQ(dotted.getAddressText(), "lab.example.net");

  // A record keeps the form beside the text.
  CServerInfo record;
  record.addressText = "www.example.net";
  host->tcp.loadAddress(&record, nullptr);
  type(p, kPanelServerNameId, "");
  type(p, kPanelIpAddressId, "192.168.0.1");
  EXPECT_EQ(host->tcp.saveAddress(&record), 1);
  EXPECT_EQ(record.addressForm, 1);
  EXPECT_STREQ(record.addressText, "192.168.0.1");
  EXPECT_EQ(record.changed, 1);
}

TEST_F(PanelTest, VinesNameLength) {
  HWND p = show(3);
  // 64 characters is the longest name accepted; the next row adds one more and is refused.
  const std::string sixtyFour(64, 'v');
  struct Case {
    std::string name;
    const char* message;
  } cases[] = {
      {sixtyFour, nullptr},
      {sixtyFour + "v", "The server name is too long."},
      {"", "Please enter a server name."},
  };
  for (const Case& c : cases) {
    CVinesConnectionDef def("vStreet,Old@Org@Net", "Connect0");
    host->vines.loadFromDef(&def);
    type(p, kPanelServerNameId, c.name.c_str());
    boxes.texts.clear();
    EXPECT_EQ(host->vines.saveToDef(&def), c.message ? 0 : 1) << c.name.size();
    if (c.message) {
      EXPECT_EQ(boxes.last(), c.message);
      EXPECT_STREQ(def.getStreetTalkName(), "Old@Org@Net");
    } else {
      EXPECT_STREQ(def.getStreetTalkName(), c.name.c_str());
      EXPECT_EQ(def.isDirty(), 1);
    }
  }
  CServerInfo record;
  host->vines.loadAddress(&record, nullptr);
  type(p, kPanelServerNameId, "Srv@Org@Net");
  EXPECT_EQ(host->vines.saveAddress(&record), 1);
  EXPECT_STREQ(record.addressText, "Srv@Org@Net");
  EXPECT_EQ(record.addressForm, 0);
  EXPECT_EQ(record.changed, 1);
}

// Stands in for the system's modem list. It includes the default modem because an unknown modem
// can only be shown as the default if the list has that entry.
BOOL twoModems(CStringArray* names) {
  names->Add("Zoom 28.8");
  names->Add(CAsyncPanel::kDefaultModem);
  return TRUE;
}

std::string comboText(HWND panel, int id) {
  char buf[64] = {};
  HWND box = GetDlgItem(panel, id);
  LRESULT i = SendMessageA(box, CB_GETCURSEL, 0, 0);
  // With nothing selected the zeroed buffer is returned as an empty string. CB_GETLBTEXT takes no
  // buffer size, so entries read here must be shorter than 64 characters.
  if (i != CB_ERR) SendMessageA(box, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
  return buf;
}

TEST_F(PanelTest, DialUpShowsAndKeepsPortSpeedModemAndPhone) {
  // Must come before show(4): the modem box already holds both names once the panel is shown.
  setModemNamesProc(twoModems);
  HWND p = show(4);
  EXPECT_EQ(SendDlgItemMessageA(p, kPanelModemId, CB_GETCOUNT, 0, 0), 2);

  // The fields after the name are port digit, speed, phone and, after "<", the modem. Port 3
  // therefore shows as COM3.
  CAsyncConnectionDef def("aHome,3,19200,555-0100,<Zoom 28.8", "Connect0");
  host->async.loadFromDef(&def);
  EXPECT_EQ(comboText(p, kPanelPortId), "COM3");
  EXPECT_EQ(comboText(p, kPanelSpeedId), "19200");
  EXPECT_EQ(comboText(p, kPanelModemId), "Zoom 28.8");
  char phone[32];
  GetDlgItemTextA(p, kPanelPhoneId, phone, sizeof phone);
  EXPECT_STREQ(phone, "555-0100");
  EXPECT_EQ(host->async.saveToDef(&def), 1);
  EXPECT_EQ(def.isDirty(), 0);  // nothing changed

  // 115200 is offered and kept as it is.
  SendDlgItemMessageA(p, kPanelSpeedId, CB_SETCURSEL, 5, 0);
  EXPECT_EQ(host->async.saveToDef(&def), 1);
  EXPECT_STREQ(def.getSpeedText(), "115200");
  EXPECT_EQ(def.isDirty(), 1);

  // An unknown modem shows as the default one, which saving then stores; a
  // speed the list lacks shows as none and is kept.
  CAsyncConnectionDef odd("aAway,1,4800,123,<Unknown Modem", "Connect1");
  host->async.loadFromDef(&odd);
  EXPECT_EQ(comboText(p, kPanelModemId), CAsyncPanel::kDefaultModem);
  EXPECT_EQ(SendDlgItemMessageA(p, kPanelSpeedId, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(host->async.saveToDef(&odd), 1);
  EXPECT_STREQ(odd.getSpeedText(), "4800");
  EXPECT_STREQ(odd.getModemName(), CAsyncPanel::kDefaultModem);

  // No phone number.
  type(p, kPanelPhoneId, "");
  EXPECT_EQ(host->async.saveToDef(&odd), 0);
  EXPECT_EQ(boxes.last(), "Please enter a phone number.");

  // A record: port digit, speed, phone, ",<", modem; changed only when new.
  CServerInfo record;
  record.addressText = "2,9600,555,<Zoom 28.8";
  host->async.loadAddress(&record, nullptr);
  EXPECT_EQ(comboText(p, kPanelPortId), "COM2");
  EXPECT_EQ(comboText(p, kPanelSpeedId), "9600");
  EXPECT_EQ(host->async.saveAddress(&record), 1);
  EXPECT_EQ(record.changed, 0);
  // "<" introduces the modem name in the stored text, so it may not appear in a phone number. It
  // and the escape character are dropped on saving, and "55<6" plus escape becomes "556".
  type(p, kPanelPhoneId, "55<6\x1b");
  EXPECT_EQ(host->async.saveAddress(&record), 1);
  EXPECT_STREQ(record.addressText, "2,9600,556,<Zoom 28.8");
  EXPECT_EQ(record.changed, 1);
  // A port the list lacks is kept.
  CServerInfo far;
  // Nothing follows the "<", so the record names no modem. Saving fills in the default one, while
  // the unlisted port 7 stays.
  far.addressText = "7,2400,1,<";
  host->async.loadAddress(&far, nullptr);
  EXPECT_EQ(SendDlgItemMessageA(p, kPanelPortId, CB_GETCURSEL, 0, 0), CB_ERR);
  type(p, kPanelPhoneId, "2");
  EXPECT_EQ(host->async.saveAddress(&far), 1);
  EXPECT_STREQ(far.addressText, CString("7,2400,2,<") + CAsyncPanel::kDefaultModem);
  // The modem source is global; the next test counts on there being none.
  setModemNamesProc(nullptr);
}

TEST_F(PanelTest, DialUpWithoutAModemList) {
  HWND p = show(4);
  EXPECT_EQ(SendDlgItemMessageA(p, kPanelModemId, CB_GETCOUNT, 0, 0), 0);
  // A definition made from a name alone has no stored settings, so the panel shows the defaults,
  // COM1 and 2400.
  CAsyncConnectionDef def(CString("New"), "Connect0", 0);
  host->async.loadFromDef(&def);
  EXPECT_EQ(comboText(p, kPanelPortId), "COM1");
  EXPECT_EQ(comboText(p, kPanelSpeedId), "2400");
  type(p, kPanelPhoneId, "555");
  EXPECT_EQ(host->async.saveToDef(&def), 1);
  // With no modem list there is nothing to select, so the text ends at "<" with an empty modem
  // name rather than the default one.
  EXPECT_STREQ(def.storedText(), "aNew,1,2400,555,<");
}

TEST_F(PanelTest, EditsReachTheListenerButLoadingDoesNot) {
  Counter counter;
  CServerInfo record;
  record.addressText = "SRV,1";
  HWND p = show(1);
  host->netbios.loadAddress(&record, &counter);
  // Loading fills the same controls a user edits, so the panel must keep its own changes from
  // being reported as edits.
  EXPECT_EQ(counter.changes, 0);
  type(p, kPanelServerNameId, "OTHER");
  EXPECT_EQ(counter.changes, 1);
  SendDlgItemMessageA(p, kAdapterButtonIds[3], BM_CLICK, 0, 0);
  EXPECT_EQ(counter.changes, 2);

  p = show(2);
  record.addressText = "host";
  host->tcp.loadAddress(&record, &counter);
  EXPECT_EQ(counter.changes, 2);
  // "1" is not a complete address, but the listener is still told: edits are reported as they
  // happen and checked only on saving.
  type(p, kPanelIpAddressId, "1");
  EXPECT_EQ(counter.changes, 3);
  // Without a listener nothing is called.
  host->tcp.loadAddress(&record, nullptr);
  type(p, kPanelIpAddressId, "2");
  // The count staying at 3 shows that a load with a null listener replaces the earlier one, so the
  // counter is no longer called.
  EXPECT_EQ(counter.changes, 3);
}

}  // namespace
