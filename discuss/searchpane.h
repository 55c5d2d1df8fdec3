// The search pane across the top of the Search window: the search text, a
// date or date range, the kinds of items, authors and sections; Start
// checks them, writes the body of request 7 and has the session send it.
#pragma once

#include <vector>

#include "discuss/dateexpr.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/dialogbar.h"
#include "shell/flat.h"

class CClientSession;
class CItem;
class CSearchFrame;

// What the pane's controls hold when Start is pressed.
struct SearchForm {
  CString named, text, postedSince;
  int sort = 0;  // 0 Date, 1 Section
  int files = 1, messages = 1, sections = 1, users = 1, bulletins = 1;
  std::vector<DWORD> userIds, groupIds, sectionIds;
};

enum class SearchCheck { kOk, kNeedKeyword, kAnytimeTooBroad, kBadFromDate, kBadToDate };

// Checks the form and writes the request body (empty on a failure);
// message gets a bad date's text.
SearchCheck buildSearchBody(const SearchForm& form, DWORD hitLimit, CFlat& body, CString& message);

// "MaxSearchHits" of the INI file, read once: 10 to 500, else 200.
WORD searchHitLimit();
// Forgets the read value (tests).
void resetSearchHitLimit();

// Select User for Posted by: edits the entries (user records and group
// entries, one reference each) in place; FALSE when cancelled. The dialog
// lives in a higher library, which installs it at start-up; without it
// Posted by stays greyed.
using SelectAuthorsProc = BOOL (*)(CWnd* owner, CClientSession* session, CObArray* entries);
void setSelectAuthorsProc(SelectAuthorsProc proc);
SelectAuthorsProc selectAuthorsProc();

// A section chosen for In Section: what the pane keeps of it.
struct SearchSection {
  DWORD id = 0;
  CString name;
  CTime posted;
};

// The text of the last search started (the context pane highlights it).
extern CString lastSearchText;
// What the search box of a new pane starts with.
extern CString savedSearchText;

class CSearchPane : public CDialogBar {
 public:
  static constexpr UINT kMsgSetup = WM_USER + 2;

  CSearchPane(CSearchFrame* frame, CClientSession* session);
  ~CSearchPane() override;

  // The bar's two sizes; it starts compact.
  void setup();
  BOOL isCompact() const { return compact_; }
  // The search ended or was stopped: Start reads "S&tart" again.
  void restoreStart();
  BOOL running() const { return running_; }
  const CFlat& body() const { return body_; }
  // Posted by's users and groups, and In Section's sections, in the order
  // chosen.
  const CObArray& authors() const { return authors_; }
  const std::vector<SearchSection>& chosenSections() const { return chosenSections_; }

  // Start, or Stop while a search runs.
  void OnStart();
  void OnMore();
  void OnPostedBy();
  void OnInSection();
  void OnCurrent();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg LRESULT OnSetupControls(WPARAM, LPARAM);
  afx_msg void OnKindBox() {}
  afx_msg void OnUpdateIdleOnly(CCmdUI* ui);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void setTabStops(BOOL on);
  void enableControls(BOOL on);
  void dateFailed(const CString& message);
  void refillAuthors();
  void refillSections();
  void releaseAuthors();

  CSearchFrame* frame_;
  CClientSession* session_;
  CString named_, text_, postedSince_;
  int sort_ = 0;
  int bulletins_ = 1, files_ = 1, messages_ = 1, sections_ = 1, users_ = 1;
  CFlat body_;
  // Chosen for Posted by (one reference each) and In Section.
  CObArray authors_;
  std::vector<SearchSection> chosenSections_;
  CSize compactSize_, fullSize_;
  BOOL compact_ = TRUE;
  BOOL running_ = FALSE;
};
