// The section administration dialogs logged on to the server double with a
// small tree whose sections carry rights lists at two levels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "admin/permissionsdlg.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "platform/ui/modalhook.h"
#include "protocol/connection.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

std::string fixturePath() {
  // Beside the double: tests/peer/ -> tests/admin/fixtures/.
  std::string peer = TESMARIN_PEER_SERVER;
  peer = peer.substr(0, peer.rfind('/'));
  return peer.substr(0, peer.rfind('/')) + "/admin/fixtures/sections_dorvel.json";
}

struct Modal {
  std::function<int(const PlatformModalRequest&)> onDialog;
  std::vector<std::string> boxes;
  int boxAnswer = IDOK;
  static int handler(const PlatformModalRequest& r, void* context) {
    auto* self = static_cast<Modal*>(context);
    if (r.kind == kModalMessageBox) {
      self->boxes.push_back(r.text ? r.text : "");
      return self->boxAnswer;
    }
    return self->onDialog ? self->onDialog(r) : IDCANCEL;
  }
};

std::string textOf(HWND dialog, int id) {
  char buf[1024] = {0};
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  return buf;
}

class SectionsE2E : public conntest::LogonE2ETest {
 protected:
  SectionsE2E() : LogonE2ETest("tesmarin-sections", fixturePath()) {}

  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platformSetModalHandler(Modal::handler, &modal);
    session = logOn(outcome);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    if (session) end(session);
    platformSetModalHandler(nullptr, nullptr);
    LogonE2ETest::TearDown();
  }

  conntest::LogonOutcome outcome;
  CClientSession* session = nullptr;
  Modal modal;
};

TEST_F(SectionsE2E, PermissionsShowOwnRightsAndManagersUpTheTree) {
  CItem* inner = load(session, 110);
  CItem* own = load(session, 130);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(own, nullptr);
  struct Seen {
    std::vector<std::string> rights;
    std::string managers;
  };
  auto run = [&](CItem* section) {
    Seen seen;
    modal.onDialog = [&](const PlatformModalRequest& r) {
      if (r.templateId != int(kPermissionsTemplateId)) return IDCANCEL;
      for (int id : {CPermissionsDlg::kSeeId, CPermissionsDlg::kReadId, CPermissionsDlg::kPostId,
                     CPermissionsDlg::kDeleteId, CPermissionsDlg::kBypassId, CPermissionsDlg::kManageId})
        seen.rights.push_back(textOf(r.window, id));
      seen.managers = textOf(r.window, CPermissionsDlg::kManagersId);
      return int(CPermissionsDlg::kCloseId);
    };
    runPermissions(nullptr, section, session);
    return seen;
  };
  CUser carl;
  carl.name.last = "Smith";
  carl.name.first = "Carl";
  // Inner's own manager first; Bob, who manages the parent, has no manage right here and is left out;
  // the parent's group comes after.
  Seen a = run(inner);
  EXPECT_EQ(a.rights, (std::vector<std::string>{"Yes", "Yes", "Yes", "Yes", "Yes", "Yes"}));
  EXPECT_EQ(a.managers, std::string(LPCSTR(carl.displayName(8))) + ", Editors");
  // A section whose word lacks the manage bit asks no further level.
  Seen b = run(own);
  EXPECT_EQ(b.rights, (std::vector<std::string>{"Yes", "Yes", "Yes", "No", "No", "No"}));
  EXPECT_EQ(b.managers, "");
}

}  // namespace
