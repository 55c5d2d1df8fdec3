// The document of a Web pane: the page it shows, the loads it starts and
// cancels, the fragment to scroll to, and the Web commands.
#pragma once

#include <vector>

#include "internet/loadrequest.h"
#include "internet/winsockiface.h"
#include "platform/mfc/commdlg.h"
#include "platform/mfc/doc.h"

class DataSink;
class Link;

// What the document needs of the program above it.
struct WebDocHooks {
  // The socket layer's blocking hook, installed once TCP is ready.
  FARPROC_BLOCKINGHOOK blockingHook = nullptr;
  // Stops a blocking socket call under way (Stop Request during one).
  void (*cancelBlockingCall)() = nullptr;
  // The application's idle counter starts again.
  void (*restartIdle)() = nullptr;
};
void setWebDocHooks(const WebDocHooks& hooks);
// The status-bar prompts (and the tool bar's tips) of the Web commands; once.
void addWebCommandStrings();

class InternetDoc : public CDocument, public LoadOwner {
  DECLARE_DYNCREATE(InternetDoc)

 public:
  enum Hint { hintRelayout = 0, hintData = 1, hintDone = 2, hintRepaint = 3, hintRelayoutRepaint = 4, hintFetching = 5,
              hintFragment = 6 };

  InternetDoc();
  ~InternetDoc() override;

  // Follows an address: the user's own choices (Go to URL, History, Show
  // item, stored documents) come here directly.
  virtual void followLink(const char* url, BOOL record);
  // A link, form or picture address found on the page shown: the program's
  // own scheme and local files are refused when the page came from the
  // network, with a note on the status line.
  void followPageLink(const char* url, BOOL record);
  BOOL pageMayReach(const char* url) const;
  void post(const char* url, const CString& body, BOOL record);

  void setPage(DataSink* resource, const char* fragment, BOOL complete);
  void endRequest() override;
  void updateIfLoaded(int hint) override;
  void addRequest(LoadRequest* request) override;
  void removeRequest(LoadRequest* request) override;
  void setPage(DataSink* resource, BOOL complete, BOOL show) override { setPage(resource, nullptr, show); }
  void cancelRequests();

  // Web commands.
  void stop();
  void reload();
  BOOL goBack();
  BOOL goForward();
  void copyPage();
  // The page's plain text into a file; FALSE with the message shown.
  BOOL saveAsText(const char* path);
  void viewSource();
  void openFind();

  DataSink* page() const { return page_; }
  int pageKind() const;
  const CString& fragment() const { return fragment_; }
  BOOL isBusy() const { return busy_; }
  const std::vector<LoadRequest*>& requests() const { return requests_; }

  // The address shown without its query: a password sent by GET never
  // reaches the status line, marks or the clipboard.
  static CString addressWithoutQuery(const char* url);
  // Whether the current page was reached through a form sent by GET.
  BOOL pageFromFormGet() const { return pageFromFormGet_; }

  CFindReplaceDialog* findDialog = nullptr;
  CString lastSearch;

  void deleteRequests();

 protected:
  afx_msg void OnEditCopy();
  afx_msg void OnViewSource();
  afx_msg void OnUpdateViewSource(CCmdUI* ui);
  afx_msg void OnEditFind();
  afx_msg void OnPrevious();
  afx_msg void OnNext();
  afx_msg void OnUpdateNavigate(CCmdUI* ui);
  afx_msg void OnReload();
  afx_msg void OnStop();
  afx_msg void OnUpdateStop(CCmdUI* ui);
  afx_msg void OnSaveAs();
  afx_msg void OnUpdateSaveAs(CCmdUI* ui);
  afx_msg void OnGoToUrl();
  DECLARE_MESSAGE_MAP()

  DataSink* page_ = nullptr;
  CString fragment_;
  std::vector<LoadRequest*> requests_;
  BOOL busy_ = FALSE;
  BOOL record_ = FALSE;
  BOOL pageFromFormGet_ = FALSE;
  BOOL nextFromFormGet_ = FALSE;

  friend class GetSubmitter;
};

// Whether the address uses a scheme the program keeps for itself or for
// local files ("tesmarin:" and "file:", any case).
bool isLocalAddress(const char* url);
// Whether a page from that address (http, ftp, gopher, or generated from
// them) is denied the address: the program's own scheme and local files
// are only for stored documents, local files and the user's own choices.
bool isLocalFromRemote(const Link* page, const char* url);
// The status-line note when such an address is refused.
extern const char* const localRefusedText;
// Runs the telnet or tn3270 program on the address's host; FALSE when the
// address is neither.
BOOL launchTerminal(const char* url);
// A host name as handed to a terminal program: letters, digits, '.' and
// '-', not starting with '-'.
bool isSafeHostName(const CString& host);
