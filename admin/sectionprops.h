// Section > Manage and Section > New Subsection: the section's properties
// on six tabs (General, Security, Purge, Publish, Subscribe or Subscribe To,
// Internet). Pages are made when their tab is first shown; OK saves and
// sends only what the pages that exist hold.
#pragma once

#include <vector>

#include "admin/checklist.h"
#include "platform/mfc/collections.h"
#include "protocol/clientsession.h"
#include "shell/tabbedpoly.h"

class CSectionItem;
class CSectionPropertiesDlg;
class CUser;

constexpr UINT kSectionDlgTemplateId = 123;

namespace sectionstr {
constexpr UINT kTabs = 123, kNewCaption = 125, kNotZero = 137, kNoName = 1033, kBadChar = 1162,
               kPurgeRange = 88, kRemoveSelf = 49, kGrantedIn = 1104, kAllManage = 1045, kAllBypass = 86,
               kAllDelete = 1116, kAllRights = 85, kAllRestricted = 87, kHelpFirst = 306;
}  // namespace sectionstr

// A page of the dialog; Enter inside it runs the dialog's OK.
class CSectionPage : public CPolyChild {
 public:
  CSectionPropertiesDlg* dlg() const;
  CSectionItem* section() const;
  CClientSession* session() const;
};

class CSectionGeneralPage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 1021;
  enum {
    kNameId = 2044,
    kSelectId = 119,
    kAnonymousId = 2045,
    kBulletinsId = 2048,
    kSubsectionsId = 2049,
    kIndexId = 2079,
    kLimitId = 2046,
    kLimitValueId = 2047,
  };
  BOOL OnInitDialog() override;
  // The name is there: FALSE (tab 0 shown, message) when it is empty.
  BOOL validate();
  // The controls into the record.
  BOOL save();

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void onNameChange();
  BOOL changingName_ = FALSE;
};

class CSectionRightsPage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 1022;
  static constexpr WORD kInitialOtherwise = 61910, kCreatorRights = 470;
  static constexpr WORD kColumnBits[6] = {0x0100, 0x0002, 0x0004, 0x0010, 0x0040, 0x0080};
  enum {
    kListId = 2051,
    kHeaderId = 2130,
    kFirstBoxId = 2024,
    kParentOnlyId = 2124,
    kEveryoneId = 2022,
    kAddId = 2127,
    kInfoId = 2052,
    kRemoveId = 108,
  };
  CSectionRightsPage();
  ~CSectionRightsPage() override;

  void setCreator(CUser* user);
  BOOL OnInitDialog() override;
  // With "To Everyone", the question of what all users get; FALSE on No.
  BOOL validateRights();
  // Request 37 with the list; FALSE when the rights were never read.
  BOOL send();
  static void sendDefaultRights(CClientConnection* c, DWORD sectionId, DWORD creatorId);

  void OnAdd();
  void OnInfo();
  void OnRemove();
  void OnSelChange();

  // What tests look at.
  CRightsListBox& list() { return list_; }
  BOOL loaded() const { return loaded_; }
  WORD otherwiseRights() const { return otherwise_; }
  int entryCount() const { return int(entries_.GetSize()); }
  // The body request 37 carries for the page as it stands.
  void buildRequest(CFlat& body);

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnDestroy();

 private:
  void readControls();
  WORD boxesWord(WORD start) const;
  void showBoxes(WORD word);
  void foldRows();
  void refill();
  CString rowText(CItem* entry) const;
  void releaseEntries();

  CRightsListBox list_;
  CObArray entries_;
  std::vector<DWORD> ids_;
  std::vector<WORD> rights_;
  WORD otherwise_ = kInitialOtherwise;
  int toEveryone_ = 0;
  CUser* creator_ = nullptr;
  BOOL loaded_ = FALSE;
};

class CSectionPurgePage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 1023;
  enum { kConversationsId = 2056, kConversationDaysId = 2057, kBulletinsId = 2059, kBulletinDaysId = 2058 };
  BOOL OnInitDialog() override;
  // FALSE (message 88) when a checked value is not 1 to 365.
  BOOL save();
  BOOL saved() const { return saved_; }

 private:
  BOOL saved_ = FALSE;
};

class CSectionInternetPage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 10023;
  enum {
    kNormalId = 2152,
    kLinkId = 2153,
    kEmbedId = 2154,
    kUrlId = 1016,
    kUrlLabelId = 2140,
    kDocumentsId = 2011,
    kDocumentsLabelId = 2145,
    kHelpId = 107,
  };
  static constexpr int kMaxDocuments = 100;
  BOOL OnInitDialog() override;
  void save();
  int mode() const { return mode_; }
  UINT helpTextId() const;
  int documentCount() const { return int(documentIds_.size()); }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void fillDocuments();
  void walkFolder(CItem* folder);
  void onModeChange();
  void showHelp();

  int mode_ = 0;
  int shownMode_ = -1;
  std::vector<DWORD> documentIds_;
  BOOL documentsFilled_ = FALSE;
};

// One subscriber of a published section.
struct CSubscription {
  CString server, section;
  BYTE readOnly = 0, mayForward = 0, includeSubsections = 0;
  DWORD id = 0;
  int state = 0;  // 0 pending, 1 accepted, 2 rejected, 3 cancelled
  BOOL changed = FALSE;
};

class CSectionPublishPage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 103;
  enum {
    kNeverId = 1023,
    kApprovalId = 1024,
    kAlwaysId = 1025,
    kIncludeId = 1026,
    kReadOnlyId = 1027,
    kForwardId = 1028,
    kPasskeyId = 1014,
    kPasskeyLabelId = 2169,
    kListId = 2012,
    kAcceptId = 2019,
    kRejectId = 2020,
    kCancelId = 2138,
  };
  ~CSectionPublishPage() override;
  BOOL OnInitDialog() override;
  // The changed subscriptions (117 each), then the publication (109).
  BOOL save();
  BOOL saved() const { return saved_; }
  void OnAccept();
  void OnReject();
  void OnCancelSubscription();
  int subscriptionCount() const { return int(subs_.size()); }
  CDataListBox& list() { return list_; }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void applyMode(int mode);
  void onSelChange();
  void setRow(int row, const CString& text, const CSubscription& s, BOOL checks);

  int permitMode_ = 0;
  int readOnly_ = 0, includeSubsections_ = 0, mayForward_ = 0;
  WORD publishValue_ = 0;
  CString passkey_;
  std::vector<CSubscription> subs_;
  CDataListBox list_;
  BOOL saved_ = FALSE;
};

class CSectionSubscriptionPage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 104;
  enum { kServerId = 2003, kSectionId = 1031, kHighId = 1034, kNoteId = 107 };
  BOOL OnInitDialog() override;
  BOOL save();
  BOOL hasSubscription() const { return has_; }

 private:
  BOOL has_ = TRUE;
  BYTE bytes_[3] = {0, 0, 0};
  int state_ = 0;
  int priority_ = 0;
  DWORD id_ = 0;
};

class CSubscribeToPage : public CSectionPage {
 public:
  static constexpr UINT kTemplateId = 105;
  enum {
    kServerId = 1029,
    kSectionsId = 1030,
    kSectionId = 1031,
    kIncludeId = 1026,
    kDaysId = 1033,
    kHighId = 1034,
    kPasskeyId = 1014,
  };
  ~CSubscribeToPage() override;
  BOOL OnInitDialog() override;
  // Appends the subscription block to request 19; FALSE when nothing could be.
  BOOL appendBlock(CFlat& flat, const CString& sectionName);
  BOOL chosen() const { return serverIndex_ >= 0 && remoteSectionId_ != 0; }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void onServerChange();
  void onSectionChosen();
  CObArray servers_;
  CObArray sections_;
  int serverIndex_ = -1;
  DWORD remoteSectionId_ = 0, remoteValue_ = 0;
  BOOL noSections_ = FALSE;
};

class CSectionPropertiesDlg : public CTabbedPoly, public CSessionListener {
 public:
  enum Tab { kGeneral = 0, kSecurity = 1, kPurge = 2, kPublish = 3, kSubscribe = 4, kInternet = 5 };
  // section: the section edited (held while the dialog lives).
  CSectionPropertiesDlg(CWnd* tilePane, CClientSession* session, CSectionItem* section);
  ~CSectionPropertiesDlg() override;

  BOOL show(BOOL modal = FALSE);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  CPolyChild* createPanel(int index) override;
  CString getTitles() override;
  virtual BOOL isNewSection() const { return FALSE; }
  virtual CItem* parentOfSection() const;

  void detach() override;

  CSectionItem* section() const { return section_; }
  CClientSession* clientSession() const { return session_; }
  BOOL okInProgress() const { return okInProgress_; }
  int iconNumber = 0;
  BOOL replicaMode = FALSE;

  CSectionGeneralPage general;
  CSectionRightsPage rights;
  CSectionPurgePage purge;
  CSectionPublishPage publish;
  CSectionSubscriptionPage subscription;
  CSubscribeToPage subscribeTo;
  CSectionInternetPage internet;

 protected:
  BOOL made(int tab) const { return made_[tab] && getPanel(tab) && getPanel(tab)->m_hWnd; }
  // The first step of both OKs: General and Security agree.
  BOOL validatePages();
  // Lets go of the records it holds (at the session's end and at the end).
  virtual void releaseItems();

  CWnd* tilePane_;
  CSectionItem* section_;
  BOOL okInProgress_ = FALSE;
  BOOL made_[6] = {};
};

class CNewSectionDlg : public CSectionPropertiesDlg {
 public:
  CNewSectionDlg(CWnd* tilePane, CClientSession* session, CItem* parentSection);
  ~CNewSectionDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL isNewSection() const override { return TRUE; }
  CItem* parentOfSection() const override { return parent_; }

 private:
  BOOL createReplica();
  void releaseItems() override;
  CItem* parent_;
};

// The Section menu's Manage... and New Subsection..., modeless.
void showSectionProperties(CWnd* tilePane, CClientSession* session, CItem* section);
void showNewSectionDialog(CWnd* tilePane, CClientSession* session, CItem* parentSection);
