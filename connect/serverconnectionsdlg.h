// The Server Connections dialog: the user's connection definitions in a
// sorted list, with a name, a transport type and the transport's panel for
// the one chosen. Definitions are written only when it closes with OK.
#pragma once

#include <vector>

#include "connect/asyncpanel.h"
#include "connect/conndef.h"
#include "connect/netbiospanel.h"
#include "connect/spxpanel.h"
#include "connect/tcppanel.h"
#include "connect/vinespanel.h"
#include "platform/mfc/ctrl.h"
#include "shell/poly.h"

constexpr unsigned kServerConnectionsTemplateId = 113;
constexpr int kConnListId = 101;
constexpr int kConnNewId = 4;
constexpr int kConnDeleteId = 3;
constexpr int kConnNameId = 185;
constexpr int kConnTypeId = 2028;
constexpr int kConnHelpId = 57669;
constexpr int kConnNameLimit = 32;

// The type combo's entries in order, and the transport each stands for.
int comboIndexOfTransport(int transportType);
int transportOfComboIndex(int comboIndex);

class CServerConnectionsDlg : public CPolyHost {
 public:
  // selectedIndex: the caller's chosen definition (-1 none), read at the
  // start and kept up to date, so the caller can choose the same one after.
  explicit CServerConnectionsDlg(int* selectedIndex);

  CPolyChild* createPanel(int index) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // For tests: what the dialog holds while it runs.
  CConnectionDefList& definitions() { return m_defs; }
  CConnectionDef* current() const { return m_current; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnNameChange();
  afx_msg void OnNew();
  afx_msg void OnDelete();
  afx_msg void OnTypeChange();
  afx_msg void OnSelectConnection();
  afx_msg void onHelpButton();

  // The panel of a transport type (created or not), or null.
  CTransportPanel* panelFor(int transportType);
  int savePanel();
  void loadPanel();
  void renumberKeys();
  // True (after telling the user) when another definition has the name in
  // the edit, whatever the case of its letters.
  bool nameTaken();
  CConnectionDef* defAt(int index) const { return m_defs.getAt(index); }

  int* m_selIndex;
  int m_selFallback = -1;
  int m_pendingNew = 0;
  CSpxPanel m_spx;
  CNetBiosPanel m_netbios;
  CTcpPanel m_tcp;
  CAsyncPanel m_async;
  CVinesPanel m_vines;
  CListBox m_list;
  CString m_name;
  CConnectionDefList m_defs;
  CConnectionDef* m_current = nullptr;
  CComboBox m_type;
  int m_nextKey = 0;
  int m_newest = -1;

  DECLARE_MESSAGE_MAP()
};

// Runs the dialog modally over parent; returns IDOK or IDCANCEL.
INT_PTR runServerConnectionsDialog(CWnd* parent, int* selectedIndex);
// Lets the Open Session dialog's "Connections..." run it.
void installServerConnectionsDialog();
