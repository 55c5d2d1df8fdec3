// Admin > Server Connections: the server's replication partners, each with
// its name, who calls whom, the transport address to call it at, a passkey
// and three calling schedules (high, medium and low priority sections).
#pragma once

#include <memory>
#include <vector>

#include "admin/hourgrid.h"
#include "connect/asyncpanel.h"
#include "connect/netbiospanel.h"
#include "connect/spxpanel.h"
#include "connect/tcppanel.h"
#include "connect/vinespanel.h"
#include "protocol/clientsession.h"
#include "protocol/replication.h"
#include "shell/poly.h"

constexpr UINT kManageServersTemplateId = 101;

// The page of "No Connection": a note that no address is needed.
class CServerConfigPage : public CTransportPanel {
 public:
  static constexpr UINT kTemplateId = 1098;
  UINT templateId() const override { return kTemplateId; }
  void loadFromDef(CConnectionDef*) override {}
  int saveToDef(CConnectionDef*) override { return 1; }
  void loadAddress(CServerInfo* record, CChangeReceiver* listener) override { m_listener = listener; }
  int saveAddress(CServerInfo*) override { return 1; }
};

// One partner as the dialog holds it: the record the replies fill, its
// address part for the transport pages, the passkey typed (never the
// stored one) and whether the whole record was fetched.
struct CPartnerServer {
  CServerRecord record;
  CServerInfo address;
  CString passkey;
  BOOL loaded = FALSE;
  ~CPartnerServer();
  DWORD* schedule(int which) { return record.groups[which].values; }  // 0 low, 1 medium, 2 high
};

class CManageServersDlg : public CPolyHost, public CSessionListener, public CChangeReceiver {
 public:
  enum {
    kNameId = 2003,
    kListId = 1001,
    kNewId = 4,
    kSaveNewId = 7,
    kDeleteId = 3,
    kUpdateId = 2110,
    kConfigBoxId = 2164,
    kTypeId = 2028,
    kCallId = 2160,
    kAnswerId = 2161,
    kPasskeyId = 1014,
    kScheduleBoxId = 2165,
    kHighLabelId = 2140,
    kMediumLabelId = 2145,
    kLowLabelId = 2146,
    kHighGridId = 2070,
    kMediumGridId = 2071,
    kLowGridId = 2072,
    kHighReadoutId = 2035,
    kMediumReadoutId = 2036,
    kLowReadoutId = 2144,
    kHoursFirstId = 2166,
    kCloseId = 2115,
  };
  static constexpr int kTypes[6] = {0, 1, 2, 3, 6, 9};
  static constexpr UINT kSaveNewQuestion = 196, kSaveChangesQuestion = 197;

  explicit CManageServersDlg(CClientSession* session);
  ~CManageServersDlg() override;

  BOOL OnInitDialog() override;
  CPolyChild* createPanel(int index) override;
  void onChanged() override;
  void detach() override;

  void OnServerSelChange();
  void OnNameChange();
  void OnNew();
  void OnSaveNew();
  void OnUpdate();
  void OnDelete();
  void OnCall();
  void OnAnswer();
  void OnTypeChange();
  void OnClose();
  void OnTimer();

  // What tests look at.
  int serverCount() const { return int(servers_.size()); }
  CPartnerServer* server(int row) const { return row >= 0 && row < serverCount() ? servers_[size_t(row)].get() : nullptr; }
  int selected() const { return selected_; }
  BOOL pending() const { return pending_ != nullptr; }
  BOOL modified() const { return modified_; }
  CHourGridEdit& grid(int which) { return *grids_[which]; }  // 0 high, 1 medium, 2 low
  static int typeIndex(int type);

  BOOL saveNewServer();
  BOOL updateServer();

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override { OnClose(); }
  void OnCancel() override { CPolyHost::OnCancel(); }

 private:
  CClientConnection* connection() const;
  void enable(int id, BOOL on);
  void bindGrids(CPartnerServer* s);
  void enableCalling(BOOL on);
  void loadConfig(CPartnerServer* s, int index);
  BOOL storeConfig(CPartnerServer* s);
  void writeRecord(CFlat& f, CPartnerServer* s);
  BOOL fetchNonce(CFlat& reply, WORD& jobId);
  int rowOf(const CPartnerServer* s) const;
  int callChosen() const;
  void selectType(int index);

  std::vector<std::unique_ptr<CPartnerServer>> servers_;
  int selected_ = -1;
  CPartnerServer* pending_ = nullptr;
  BOOL modified_ = FALSE;
  BOOL nameTyped_ = FALSE;
  BOOL filling_ = FALSE;
  DWORD store_[3][3] = {};
  std::unique_ptr<CHourGridEdit> grids_[3];
  CSpxPanel spx_;
  CNetBiosPanel netbios_;
  CTcpPanel tcp_;
  CAsyncPanel async_;
  CVinesPanel vines_;
  CServerConfigPage none_;
};

// Admin > Server Connections... of the Dorvel window (modal).
void runManageServers(CWnd* parent, CClientSession* session);
