/*
 * Runs the tabbed sheet that shows, edits and creates a section. The sheet holds a reference to
 * the section record, and its pages reach record and session through their owner; a page is built
 * when createPanel is asked for it and fills its controls from the record or from server requests.
 * OK validates, lets the built pages write into the record or send their own requests, then stores
 * the record and sends the rights. A new section is posted first, because its rights and
 * publishing requests carry its id. Waits on the server run a message loop, so code after them
 * tests the window or connection again.
 */
#include "admin/sectionprops.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "admin/personalinfodlg.h"
#include "admin/selectuserdlg.h"
#include "connect/busycursor.h"
#include "discuss/tilewnd.h"
#include "items/groupitem.h"
#include "items/itemref.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/mfc/afxgdi.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "protocol/job.h"
#include "protocol/logon.h"
#include "protocol/memberlist.h"
#include "protocol/posting.h"
#include "protocol/results.h"
#include "protocol/replication.h"
#include "protocol/windowjob.h"
#include "items/fileitems.h"
#include "shell/iconstrip.h"
#include "shell/messagebox.h"
#include "shell/uiresources.h"
#include "shell/windowwaits.h"
#include "webdoc/navigationhistory.h"

namespace {

using namespace sectionstr;
constexpr int kHelpButton = 57669;
// The area the pages share inside the host dialog, in dialog units. It ends at x 306 and y 176,
// within the host's 312 by 220 and above the button row at y 200.
constexpr short kPanelX = 6, kPanelY = 6, kPanelW = 300, kPanelH = 170;
constexpr DWORD kPanelStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// WS_GROUP on the first radio button opens a group that runs to the next control with WS_GROUP.
// Windows clears the other automatic radio buttons of the group when one is clicked, so a control
// placed after a radio set in these tables ends the group with its own WS_GROUP where one is
// needed.
constexpr DWORD kRadioFirst = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
constexpr int kMaxSectionName = 50;
constexpr int kMaxPasskey = 32;
constexpr int kReplicaRequest = 19;

using G = CSectionGeneralPage;
using R = CSectionRightsPage;
using P = CSectionPurgePage;
using I = CSectionInternetPage;
using PB = CSectionPublishPage;
using SB = CSectionSubscriptionPage;
using ST = CSubscribeToPage;

const DLGITEMTABLE kHostItems[] = {
    {"Button", "OK", IDOK, 144, 200, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 200, 200, 50, 14, kPush, 0, nullptr},
    {"Button", "&Help", kHelpButton, 256, 200, 50, 14, kPush, 0, nullptr},
};
const DLGITEMTABLE kGeneralItems[] = {
    {"Static", "&Name:", -1, 4, 6, 30, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", G::kNameId, 40, 4, 200, 12, kEdit, 0, nullptr},
    {"Static", "Icon:", -1, 4, 26, 30, 8, SS_LEFT, 0, nullptr},
    // Below the icon preview, which paints at 38 x 41 units, 32 pixels square.
    {"Button", "&Select...", G::kSelectId, 4, 68, 50, 14, kPush, 0, nullptr},
    {"Button", "Allow &Anonymous Postings", G::kAnonymousId, 100, 30, 150, 10, kCheck, 0, nullptr},
    {"Button", "Allow &Bulletins", G::kBulletinsId, 100, 44, 150, 10, kCheck, 0, nullptr},
    {"Button", "Allow New Su&bsections", G::kSubsectionsId, 100, 58, 150, 10, kCheck, 0, nullptr},
    {"Button", "&Index This Section For Searching", G::kIndexId, 100, 72, 150, 10, kCheck, 0, nullptr},
    {"Button", "No &Postings Over", G::kLimitId, 100, 88, 80, 10, kCheck, 0, nullptr},
    {"Edit", "", G::kLimitValueId, 182, 86, 30, 12, kEdit, 0, nullptr},
    {"Static", "KB", -1, 216, 88, 20, 8, SS_LEFT, 0, nullptr},
};
// The seven headers and the six boxes take consecutive ids from kHeaderId and kFirstBoxId, and the
// page's loops reach them by adding an index. Box i stands for rights column i, so a new column
// needs a header, a box and a kColumnBits entry at the same place.
const DLGITEMTABLE kRightsItems[] = {
    {"Static", "Name", R::kHeaderId, 4, 4, 60, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can see", R::kHeaderId + 1, 120, 4, 28, 8, SS_LEFT, 0, nullptr},
    {"Static", "Read items", R::kHeaderId + 2, 150, 4, 28, 8, SS_LEFT, 0, nullptr},
    {"Static", "Post items", R::kHeaderId + 3, 180, 4, 28, 8, SS_LEFT, 0, nullptr},
    {"Static", "Delete items", R::kHeaderId + 4, 210, 4, 28, 8, SS_LEFT, 0, nullptr},
    {"Static", "Bypass policies", R::kHeaderId + 5, 240, 4, 28, 8, SS_LEFT, 0, nullptr},
    {"Static", "Manage section", R::kHeaderId + 6, 270, 4, 28, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", R::kListId, 4, 14, 292, 90,
     LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Add...", R::kAddId, 4, 108, 46, 14, kPush, 0, nullptr},
    {"Button", "&Info...", R::kInfoId, 54, 108, 46, 14, kPush, 0, nullptr},
    {"Button", "&Remove", R::kRemoveId, 104, 108, 46, 14, kPush, 0, nullptr},
    {"Static", "Otherwise &grant:", -1, 4, 130, 70, 8, SS_LEFT, 0, nullptr},
    {"Button", "", R::kFirstBoxId, 124, 128, 10, 10, kCheck, 0, nullptr},
    {"Button", "", R::kFirstBoxId + 1, 154, 128, 10, 10, kCheck, 0, nullptr},
    {"Button", "", R::kFirstBoxId + 2, 184, 128, 10, 10, kCheck, 0, nullptr},
    {"Button", "", R::kFirstBoxId + 3, 214, 128, 10, 10, kCheck, 0, nullptr},
    {"Button", "", R::kFirstBoxId + 4, 244, 128, 10, 10, kCheck, 0, nullptr},
    {"Button", "", R::kFirstBoxId + 5, 274, 128, 10, 10, kCheck, 0, nullptr},
    {"Button", "I&f Granted In Parent Section", R::kParentOnlyId, 4, 146, 200, 10, kRadioFirst, 0, nullptr},
    {"Button", "To &Everyone", R::kEveryoneId, 4, 158, 200, 10, kRadio, 0, nullptr},
};
const DLGITEMTABLE kPurgeItems[] = {
    {"Button", "Purge &Inactive Conversations Over", P::kConversationsId, 4, 10, 150, 10, kCheck, 0, nullptr},
    {"Edit", "", P::kConversationDaysId, 158, 8, 30, 12, kEdit, 0, nullptr},
    {"Static", "&Days Old.", -1, 192, 10, 50, 8, SS_LEFT, 0, nullptr},
    {"Button", "Purge &Bulletins Over", P::kBulletinsId, 4, 30, 150, 10, kCheck, 0, nullptr},
    {"Edit", "", P::kBulletinDaysId, 158, 28, 30, 12, kEdit, 0, nullptr},
    {"Static", "Days &Old.", -1, 192, 30, 50, 8, SS_LEFT, 0, nullptr},
};
const DLGITEMTABLE kInternetItems[] = {
    {"Button", "&Normal section", I::kNormalId, 4, 4, 250, 10, kRadioFirst, 0, nullptr},
    {"Button", "&Link section to an Internet resource", I::kLinkId, 4, 16, 250, 10, kRadio, 0, nullptr},
    {"Button", "&Embed an HTML document within the section", I::kEmbedId, 4, 28, 250, 10, kRadio, 0, nullptr},
    {"Static", "&URL:", I::kUrlLabelId, 4, 46, 40, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", I::kUrlId, 48, 44, 246, 80, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
     0, nullptr},
    {"Static", "&Document:", I::kDocumentsLabelId, 4, 62, 40, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", I::kDocumentsId, 48, 62, 246, 60, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "", I::kHelpId, 4, 126, 290, 40, SS_LEFT, 0, nullptr},
};
// Never, With Approval and Always must keep consecutive ids in this order: the page turns a permit
// mode of 0, 1 or 2 into a button as kNeverId plus the mode, and back again.
const DLGITEMTABLE kPublishItems[] = {
    {"Button", "Permit subscriptions", -1, 4, 2, 90, 48, BS_GROUPBOX, 0, nullptr},
    {"Button", "&Never", PB::kNeverId, 10, 12, 80, 10, kRadioFirst, 0, nullptr},
    {"Button", "&With Approval", PB::kApprovalId, 10, 24, 80, 10, kRadio, 0, nullptr},
    {"Button", "A&lways", PB::kAlwaysId, 10, 36, 80, 10, kRadio, 0, nullptr},
    {"Button", "&Include Subsections", PB::kIncludeId, 100, 12, 90, 10, kCheck | WS_GROUP, 0, nullptr},
    {"Button", "&Read Only", PB::kReadOnlyId, 100, 24, 90, 10, kCheck, 0, nullptr},
    {"Button", "&May Forward", PB::kForwardId, 100, 36, 90, 10, kCheck, 0, nullptr},
    {"Static", "&Passkey:", PB::kPasskeyLabelId, 196, 12, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", PB::kPasskeyId, 196, 22, 96, 12, kEdit | ES_PASSWORD, 0, nullptr},
    {"Static", "Include Subsections", -1, 120, 54, 40, 8, SS_LEFT, 0, nullptr},
    {"Static", "Read Only", -1, 170, 54, 40, 8, SS_LEFT, 0, nullptr},
    {"Static", "May Forward", -1, 220, 54, 40, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", PB::kListId, 4, 64, 292, 80,
     LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Accept", PB::kAcceptId, 4, 150, 46, 14, kPush, 0, nullptr},
    {"Button", "Re&ject", PB::kRejectId, 54, 150, 46, 14, kPush, 0, nullptr},
    {"Button", "&Cancel", PB::kCancelId, 104, 150, 46, 14, kPush, 0, nullptr},
};
// The three disabled boxes borrow the Publish page's ids, which is possible because each page is a
// window of its own. The note lies over the other controls and is hidden until the page finds that
// the section is a local one.
const DLGITEMTABLE kSubscriptionItems[] = {
    {"Static", "Server:", -1, 4, 6, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", SB::kServerId, 48, 4, 200, 12, kEdit | ES_READONLY, 0, nullptr},
    {"Static", "Section:", -1, 4, 22, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", SB::kSectionId, 48, 20, 200, 12, kEdit | ES_READONLY, 0, nullptr},
    {"Button", "&May Forward", PB::kForwardId, 4, 40, 90, 10, kCheck | WS_DISABLED, 0, nullptr},
    {"Button", "&Include Subsections", PB::kIncludeId, 4, 52, 90, 10, kCheck | WS_DISABLED, 0, nullptr},
    {"Button", "&Read Only", PB::kReadOnlyId, 4, 64, 90, 10, kCheck | WS_DISABLED, 0, nullptr},
    {"Button", "Priority", -1, 120, 38, 90, 48, BS_GROUPBOX, 0, nullptr},
    {"Button", "&High", SB::kHighId, 126, 48, 70, 10, kRadioFirst, 0, nullptr},
    {"Button", "M&edium", SB::kHighId + 1, 126, 60, 70, 10, kRadio, 0, nullptr},
    {"Button", "&Low", SB::kHighId + 2, 126, 72, 70, 10, kRadio, 0, nullptr},
    {"Static", "", SB::kNoteId, 4, 4, 290, 80, SS_LEFT, 0, nullptr},
};
// The sections list carries LBS_SORT, so its rows do not come out in the order they are added.
// onServerChange puts the records into row order afterwards.
const DLGITEMTABLE kSubscribeToItems[] = {
    {"Static", "&Server:", -1, 4, 6, 40, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", ST::kServerId, 48, 4, 150, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", ST::kSectionsId, 4, 20, 194, 70, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Static", "Section:", -1, 4, 96, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", ST::kSectionId, 48, 94, 150, 12, kEdit | ES_READONLY, 0, nullptr},
    {"Button", "&Include Subsections", ST::kIncludeId, 204, 4, 90, 10, kCheck, 0, nullptr},
    {"Static", "&Get Data From The Last", -1, 204, 20, 90, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", ST::kDaysId, 204, 30, 30, 12, kEdit, 0, nullptr},
    {"Static", "Days", -1, 238, 32, 30, 8, SS_LEFT, 0, nullptr},
    {"Button", "&High", ST::kHighId, 204, 48, 70, 10, kRadioFirst, 0, nullptr},
    {"Button", "&Medium", ST::kHighId + 1, 204, 60, 70, 10, kRadio, 0, nullptr},
    {"Button", "&Low", ST::kHighId + 2, 204, 72, 70, 10, kRadio, 0, nullptr},
    {"Static", "&Passkey:", -1, 204, 88, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", ST::kPasskeyId, 204, 98, 90, 12, kEdit | ES_PASSWORD, 0, nullptr},
};

// Works on a real array only; given a pointer it would divide the pointer's size instead.
#define TM_COUNT(a) int(sizeof a / sizeof a[0])
#define TM_PANEL(id, items) \
  {int(id), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8, "MS Sans Serif", items, TM_COUNT(items)}
const DLGTABLE kTemplates[] = {
    {int(kSectionDlgTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 312,
     220, "Section Properties", nullptr, 8, "MS Sans Serif", kHostItems, TM_COUNT(kHostItems)},
    TM_PANEL(G::kTemplateId, kGeneralItems),
    TM_PANEL(R::kTemplateId, kRightsItems),
    TM_PANEL(P::kTemplateId, kPurgeItems),
    TM_PANEL(I::kTemplateId, kInternetItems),
    TM_PANEL(PB::kTemplateId, kPublishItems),
    TM_PANEL(SB::kTemplateId, kSubscriptionItems),
    TM_PANEL(ST::kTemplateId, kSubscribeToItems),
};
// The tab titles must stay in the index order of createPanel: General is 0 and Internet is 5. The
// strings 306 to 311 are the Internet page's help lines, which helpTextId picks by offset, so
// their order matters as well.
const ResString kStrings[] = {
    {kTabs, " General  | Security  | Purge  | Publish  | Subscribe  | Internet | "},
    {kNewCaption, "New Subsection"},
    {kNotZero, "Value must be greater than zero."},
    {kNoName, "You must specify a section name."},
    {kBadChar, "You have added an invalid character to this name."},
    {kPurgeRange, "Purge value must be between 1 and 365 days."},
    {kRemoveSelf, "Are you sure you want to delete yourself as Section Manager?"},
    {kGrantedIn, "i&f granted in \"%s\""},
    {kAllManage, "Do you want to grant section management rights to ALL users of this server?"},
    {kAllBypass, "Do you want to ALL users of this server to be able to bypass this section's policies?"},
    {kAllDelete, "Do you want to grant deletion rights to ALL users of this server?"},
    {kAllRights,
     "Do you want ALL users of this server to have the rights specified in the checkboxes on the bottom of the "
     "dialog?"},
    {kAllRestricted,
     "Do you want ALL users of this server except those listed in the dialog restricted from accessing this "
     "section?"},
    {306, "Section will be used for normal Tesmarin postings."},
    {307, "When a user enters the section, Tesmarin will display the specified Internet resource."},
    {308,
     "When a user enters the section, Tesmarin will display the specified HTML document.  Internet connectivity is "
     "not required when using this option."},
    {309,
     "When a user enters the section, Tesmarin will display the specified Internet resource.  Enter the URL for the "
     "Internet resource to be displayed."},
    {310,
     "When a user enters the section, Tesmarin will display the specified HTML document.  Internet connectivity is "
     "not required when using this option.  Select an appropriate document from the list of the documents within "
     "this s \n \nection."},
    {311,
     "When a user enters the section, Tesmarin will display the specified HTML document.  Please exit this dialog, "
     "add the HTML document to a folder within this section, then return and select it from the list."},
};
constexpr char kNoRights[] = "The section's rights could not be read; they are left as they are.";
constexpr char kNoneRow[] = "<none>";
const char kLocalNote[] =
    "This section was created locally.\n\nTo create a replica of a section from another server, choose New "
    "Subsection from the Section menu and click the Subscription tab.";

std::once_flag added;
// The sheet's constructor calls this for each dialog opened. The once_flag keeps the templates and
// strings from being added a second time.
void addResources() {
  std::call_once(added, [] {
    platformAddDialogTemplates(kTemplates, TM_COUNT(kTemplates));
    platformAddStrings(kStrings);
    addReplicationStrings();
  });
}

// Gives an empty string for an unknown id, so callers can pass the result to Format or a window
// call without a null test.
LPCSTR str(UINT id) {
  LPCSTR s = platformFindString(id);
  return s ? s : "";
}
// A page's question or word belongs to the page: the dialog is disabled
// under it, so nothing of the dialog acts until it is answered.
int ask(HWND page, UINT id, UINT type, LPCSTR caption = nullptr) {
  return ::MessageBoxA(page, str(id), caption ? caption : str(kProductNameId), type);
}
void stop(HWND page, LPCSTR text, LPCSTR caption = nullptr) {
  ::MessageBoxA(page, text, caption ? caption : str(kProductNameId), MB_OK | MB_ICONSTOP);
}

BOOL checked(HWND page, int id) { return ::SendDlgItemMessage(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void setChecked(HWND page, int id, BOOL on) {
  ::SendDlgItemMessage(page, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// A control that is not there is passed over, which also makes the call harmless once the page's
// window is gone.
void enable(HWND page, int id, BOOL on) {
  if (HWND w = ::GetDlgItem(page, id)) ::EnableWindow(w, on);
}
// Text longer than 511 characters is cut to fit the buffer, which keeps room for the final zero.
CString itemText(HWND page, int id) {
  char buf[512] = {0};
  ::GetDlgItemTextA(page, id, buf, sizeof buf);
  return CString(buf);
}
// Reads a whole number from a control. ok is TRUE only if the entire text was used: "12" gives 12
// and TRUE, "12x" gives 12 and FALSE, and an empty field gives 0 and FALSE. The value is returned
// either way, so a caller that cares about stray characters must test ok.
int intOf(HWND page, int id, BOOL* ok) {
  const CString t = itemText(page, id);
  char* end = nullptr;
  const long v = std::strtol(LPCSTR(t), &end, 10);
  *ok = !t.IsEmpty() && end && *end == 0;
  return int(v);
}

// Appends a passkey change to body, made from the nonce in the server's reply, the connection's
// session key and the new passkey. nonceReply must already hold the answer to request 126, so the
// nonce is fetched before this is called.
void putPasskeyChange(CClientConnection* c, CFlat& nonceReply, CFlat& body, const CString& passkey) {
  BYTE nonce[kNonceSize];
  getNonce(nonceReply, nonce);
  putKeyChange(nonce, body, c->sessionKey(), passkey);
}


// Null for a missing or closing session. Callers ask again after a wait rather than keep an old
// answer, because the session can end while the message loop runs.
CClientConnection* connectionOf(CClientSession* s) { return s && !s->isClosing() ? s->connection() : nullptr; }

// Fetches the server's nonce for a passkey (54/126); FALSE on a failed wait.
BOOL fetchNonce(CClientConnection* c, CFlat& reply, HWND page) {
  auto* job = new CReplReplyCopyJob(c, 0, &reply);
  CFlat& f = job->requestFlat();
  f.putByte(126);
  // The job's own id goes along with the request; CSectionPublishPage::save sends the same id
  // again with the update that uses the nonce.
  f.putNumber(SHORT(job->jobId()));
  return waitReplForWindow(job, page);
}

// For arrays of counted items: gives back one reference for each entry. Plain records that the
// array owns go through deleteAll instead.
void releaseAll(CObArray& list) {
  for (INT_PTR i = 0; i < list.GetSize(); ++i) CItem::release(static_cast<CItem*>(list.GetAt(i)));
  list.RemoveAll();
}
// For arrays of records filled by a reply job. CObArray does not delete what it points to, so
// RemoveAll alone would leak them.
void deleteAll(CObArray& list) {
  for (INT_PTR i = 0; i < list.GetSize(); ++i) delete list.GetAt(i);
  list.RemoveAll();
}

// Request 38: the section's rights as the server holds them, in its order.
class CRightsReadJob : public CWaitJob {
 public:
  CRightsReadJob(CClientConnection* c, DWORD sectionId) : CWaitJob(c, 0, 38) { requestFlat().putLong(sectionId); }
  ~CRightsReadJob() override { releaseMemberEntries(entries); }
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    // Only the first reply is taken; a second one would append its members to the entries already
    // read.
    if (finished_) return 0;
    finished_ = TRUE;
    const BOOL whole = readMemberList(*flat, &otherwise, entries);
    // Success is recorded before done() ends the wait, because the waiting page tests succeeded()
    // as soon as it runs again.
    if (whole) setSucceeded();
    // The connection is fetched before done(), so that nothing of the job itself is touched after
    // it.
    CClientConnection* c = dynamic_cast<CClientConnection*>(connection());
    done(nullptr);
    // A list cut short is no list to edit and send back: incorrect data.
    if (!whole && c) c->reportIncorrectData();
    return 0;
  }
  WORD otherwise = 0;
  std::vector<CMemberEntry> entries;

 private:
  BOOL finished_ = FALSE;
};

}  // namespace

// --- pages ----------------------------------------------------------------------------------------

CSectionPropertiesDlg* CSectionPage::dlg() const { return dynamic_cast<CSectionPropertiesDlg*>(getOwner()); }
// Pages keep no section or session pointer of their own. Asking the dialog each time means that
// after detach() has let the section go, a handler still running gets null instead of a stale
// pointer.
CSectionItem* CSectionPage::section() const { return dlg() ? dlg()->section() : nullptr; }
CClientSession* CSectionPage::session() const { return dlg() ? dlg()->clientSession() : nullptr; }

// General

BOOL CSectionGeneralPage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  ::SendDlgItemMessage(m_hWnd, kNameId, EM_LIMITTEXT, kMaxSectionName, 0);
  CSectionItem* s = section();
  if (!s) return TRUE;
  // Setting the text raises EN_CHANGE; the flag keeps onNameChange from treating it as typing.
  changingName_ = TRUE;
  ::SetDlgItemTextA(m_hWnd, kNameId, s->name);
  changingName_ = FALSE;
  // The position in this table is the bit number in sectionFlags, and save() must use the same
  // order. Flags of 0x0005, for example, tick the first and third box: anonymous postings and new
  // subsections.
  const int ids[4] = {kAnonymousId, kBulletinsId, kSubsectionsId, kIndexId};
  for (int i = 0; i < 4; ++i) setChecked(m_hWnd, ids[i], (s->sectionFlags & (1 << i)) != 0);
  // The limit is stored in an unsigned word but read as signed: 0xFFFF becomes -1 and means no
  // limit, so the box is clear and the field shows 0.
  const SHORT limit = SHORT(s->c);
  setChecked(m_hWnd, kLimitId, limit >= 0);
  ::SetDlgItemInt(m_hWnd, kLimitValueId, limit >= 0 ? UINT(limit) : 0, FALSE);
  return TRUE;
}

// Takes colons out of the name as they are typed or pasted. Writing the corrected text raises
// EN_CHANGE again, and changingName_ stops that inner call. The message comes last, when the field
// is already correct.
void CSectionGeneralPage::onNameChange() {
  if (changingName_) return;
  CString text = itemText(m_hWnd, kNameId);
  if (text.Find(':') < 0) return;
  text.Remove(':');
  changingName_ = TRUE;
  ::SetDlgItemTextA(m_hWnd, kNameId, text);
  changingName_ = FALSE;
  stop(m_hWnd, str(kBadChar), str(kNewCaption));
}

BOOL CSectionGeneralPage::validate() {
  CString name = itemText(m_hWnd, kNameId);
  name.TrimLeft();
  name.TrimRight();
  if (!name.IsEmpty()) return TRUE;
  // The General page is brought forward first, so that the message and the focus that follows
  // belong to a page the user can see.
  if (dlg()) dlg()->showPanel(CSectionPropertiesDlg::kGeneral);
  stop(m_hWnd, str(kNoName), str(kNewCaption));
  ::SetFocus(::GetDlgItem(m_hWnd, kNameId));
  return FALSE;
}

BOOL CSectionGeneralPage::save() {
  CSectionItem* s = section();
  if (!s) return FALSE;
  CString name = itemText(m_hWnd, kNameId);
  name.TrimLeft();
  name.TrimRight();
  s->name = name;
  BOOL ok = TRUE;
  int limit = intOf(m_hWnd, kLimitValueId, &ok);
  // Anything that is not a plain number counts as 0, and 0 switches the limit off. So "64" with
  // the box ticked stores 64, while an empty field clears the box and stores -1.
  if (!ok) limit = 0;
  if (limit == 0) setChecked(m_hWnd, kLimitId, FALSE);
  s->c = WORD(checked(m_hWnd, kLimitId) && limit > 0 ? SHORT(limit) : SHORT(-1));
  const int ids[4] = {kAnonymousId, kBulletinsId, kSubsectionsId, kIndexId};
  // Sets or clears just these four bits; the other flags, such as the web flags of the Internet
  // page, keep their values.
  for (int i = 0; i < 4; ++i) {
    if (checked(m_hWnd, ids[i]))
      s->sectionFlags |= WORD(1 << i);
    else
      s->sectionFlags &= WORD(~(1 << i));
  }
  return TRUE;
}

BOOL CSectionGeneralPage::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kNameId && code == EN_CHANGE) {
      onNameChange();
      return TRUE;
    }
    if (id == kLimitId && code == BN_CLICKED) {
      BOOL ok = TRUE;
      // Warns as soon as the box is ticked over a zero or empty field. The result in ok is not
      // needed, because intOf gives 0 for text without a number.
      if (checked(m_hWnd, kLimitId) && intOf(m_hWnd, kLimitValueId, &ok) == 0) stop(m_hWnd, str(kNotZero));
      return TRUE;
    }
    if (id == kSelectId && code == BN_CLICKED && dlg()) {
      // The dialog picks into a local copy, so cancelling it changes nothing. The chosen icon
      // stays in the sheet and reaches the record only when OK is pressed.
      int icon = dlg()->iconNumber;
      CSelectIconDlg pick(this, &icon, session());
      if (pick.DoModal() == IDOK) {
        dlg()->iconNumber = icon;
        Invalidate(TRUE);
      }
      return TRUE;
    }
  } else if (msg == WM_PAINT && dlg()) {
    CPaintDC dc(this);
    // Converts dialog units to pixels: x times the base width over 4, y times the base height over
    // 8. With base units of 8 by 16, the icon lands at 76, 82.
    const LONG units = ::GetDialogBaseUnits();
    iconStrip.drawIcon(&dc, LOWORD(units) * 38 / 4, HIWORD(units) * 41 / 8, dlg()->iconNumber, 1);
    if (result) *result = 0;
    return TRUE;
  }
  return CSectionPage::OnWndMsg(msg, wParam, lParam, result);
}

// Security

CSectionRightsPage::CSectionRightsPage() = default;

CSectionRightsPage::~CSectionRightsPage() {
  releaseEntries();
  if (creator_) CItem::release(creator_);
}

// entries_, ids_ and rights_ are parallel: index i in all three is the same member, and also row i
// of the list. They are emptied together to keep that true.
void CSectionRightsPage::releaseEntries() {
  releaseAll(entries_);
  ids_.clear();
  rights_.clear();
}

// Keeps a private copy with just the name and id instead of a reference to the session's user
// object. A null user leaves no creator, and a new section's list then starts empty. The
// destructor or the next call gives the copy's reference back.
void CSectionRightsPage::setCreator(CUser* user) {
  if (creator_) CItem::release(creator_);
  creator_ = nullptr;
  if (!user) return;
  creator_ = new CUser;
  CItem::addRef(creator_);
  creator_->name = user->name;
  creator_->setId(user->getId());
}

CString CSectionRightsPage::rowText(CItem* entry) const {
  if (auto* g = dynamic_cast<CGroupItem*>(entry)) return g->name;
  if (auto* u = dynamic_cast<CUser*>(entry)) return u->displayName(7);
  return CString();
}

// Starts from a given word and changes only the six column bits to match the boxes. Bits without a
// column pass through from start, which is how buildRequest keeps them for a word it read earlier.
WORD CSectionRightsPage::boxesWord(WORD start) const {
  WORD w = start;
  for (int i = 0; i < 6; ++i) {
    if (checked(m_hWnd, kFirstBoxId + i))
      w |= kColumnBits[i];
    else
      w &= WORD(~kColumnBits[i]);
  }
  return w;
}

// Also sets the pair of radio buttons from toEveryone_, so that field must be right before this is
// called.
void CSectionRightsPage::showBoxes(WORD word) {
  for (int i = 0; i < 6; ++i) setChecked(m_hWnd, kFirstBoxId + i, (word & kColumnBits[i]) != 0);
  setChecked(m_hWnd, kParentOnlyId, !toEveryone_);
  setChecked(m_hWnd, kEveryoneId, toEveryone_);
}

// Rebuilds the rows from entries_ and rights_. Ticks the user has changed live only in the list
// until foldRows() collects them, so call that first or they are lost.
void CSectionRightsPage::refill() {
  list_.resetRows();
  for (INT_PTR i = 0; i < entries_.GetSize(); ++i) {
    const int row = list_.addRow(rowText(static_cast<CItem*>(entries_.GetAt(i))));
    for (int c = 0; c < 6; ++c) list_.setCheck(row, c, (rights_[size_t(i)] & kColumnBits[c]) != 0);
  }
}

// Copies the ticks of each row back into rights_, leaving bits that have no column as they were.
// It relies on row i being member i, so it must run before rows or members are added, removed or
// reordered.
void CSectionRightsPage::foldRows() {
  for (int row = 0; row < list_.rowCount() && row < int(rights_.size()); ++row) {
    WORD w = rights_[size_t(row)];
    for (int c = 0; c < 6; ++c) {
      if (list_.check(row, c))
        w |= kColumnBits[c];
      else
        w &= WORD(~kColumnBits[c]);
    }
    rights_[size_t(row)] = w;
  }
}

BOOL CSectionRightsPage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  list_.SubclassDlgItem(kListId, this);
  CItem* parent = dlg() ? dlg()->parentOfSection() : nullptr;
  // Without a section above there is no parent whose grants could limit anything, so the rights go
  // to everyone and the other choice is disabled below.
  if (!parent) toEveryone_ = 1;
  if (CFont* font = uiResources.smallFont())
    for (int i = 0; i <= 6; ++i)
      ::SendDlgItemMessage(m_hWnd, kHeaderId + i, WM_SETFONT, WPARAM(HFONT(*font)), 0);
  RECT listRect;
  ::GetWindowRect(list_.m_hWnd, &listRect);
  // Places each tick column over its "Otherwise grant" box by measuring the real windows, so the
  // two line up whatever the font makes of the dialog units. The 2 pixels taken off allow for the
  // offset inside the list.
  for (int i = 0; i < 6; ++i) {
    RECT box;
    ::GetWindowRect(::GetDlgItem(m_hWnd, kFirstBoxId + i), &box);
    list_.setColumnX(i, box.left - listRect.left - 2);
  }
  if (auto* p = dynamic_cast<CSectionItem*>(parent)) {
    CString text;
    text.Format(str(kGrantedIn), LPCSTR(p->name));
    ::SetDlgItemTextA(m_hWnd, kParentOnlyId, text);
  } else {
    enable(m_hWnd, kParentOnlyId, FALSE);
  }
  enable(m_hWnd, kInfoId, FALSE);
  enable(m_hWnd, kRemoveId, FALSE);
  // A section not yet created has no rights on the server to read. The list starts with its
  // creator alone, and loaded_ is set so that send() accepts it.
  if (dlg() && dlg()->isNewSection()) {
    releaseEntries();
    if (creator_) {
      CItem::addRef(creator_);
      entries_.Add(creator_);
      ids_.push_back(creator_->getId());
      rights_.push_back(kCreatorRights);
    }
    otherwise_ = kInitialOtherwise;
    showBoxes(otherwise_);
    refill();
    loaded_ = TRUE;
    return TRUE;
  }
  // Until the server's list is read nothing is known: no box claims a right.
  showBoxes(0);
  CClientConnection* c = connectionOf(session());
  CSectionItem* s = section();
  if (!c || !s) return TRUE;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  auto* job = new CRightsReadJob(c, s->getId());
  // The job must outlive its completion, because its entries are read after the wait; that makes
  // this method the one to delete it.
  job->setKeep();
  BOOL gone = FALSE;
  // A job that could not be sent counts as failed. loaded_ is then not set, and send() refuses to
  // overwrite rights that were never seen.
  const int ok = job->send() ? waitForWindowJob(job, m_hWnd, &gone) : 0;
  if (gone) {
    // The dialog was closed while the list was on its way.
    delete job;
    return TRUE;
  }
  if (ok && job->succeeded()) {
    releaseEntries();
    otherwise_ = job->otherwise;
    for (const CMemberEntry& e : job->entries) {
      if (e.item->getId() == 2) {
        // Everyone is not listed: its word is what all other users get.
        otherwise_ = e.mask;
        toEveryone_ = 1;
        continue;
      }
      // The job's destructor releases its member entries, so the page takes a reference of its own
      // for each item it keeps.
      CItem::addRef(e.item);
      entries_.Add(e.item);
      ids_.push_back(e.item->getId());
      rights_.push_back(e.mask);
    }
    if (!toEveryone_ && !parent) {
      otherwise_ = 0;
      toEveryone_ = 1;
    }
    loaded_ = TRUE;
    showBoxes(otherwise_);
    refill();
  }
  delete job;
  return TRUE;
}

// Must run before toEveryone_ is used on OK, as a click on the radio buttons does not update it.
void CSectionRightsPage::readControls() { toEveryone_ = checked(m_hWnd, kEveryoneId) ? 1 : 0; }

BOOL CSectionRightsPage::validateRights() {
  readControls();
  // A list never read is not sent (send says so): nothing to ask about.
  if (!toEveryone_ || !loaded_) return TRUE;
  const WORD w = boxesWord(0);
  // Asks a single question, about the strongest right granted. The order of the tests decides:
  // 0x0090 asks about managing and not about deleting, since 0x0080 is tested first. With none of
  // the tested bits set the question is the opposite one, whether all others are to be shut out.
  const UINT id = (w & 0x0080)   ? kAllManage
                  : (w & 0x0040) ? kAllBypass
                  : (w & 0x0010) ? kAllDelete
                  : (w & 0x0106) ? kAllRights
                                 : kAllRestricted;
  if (ask(m_hWnd, id, MB_YESNO | MB_ICONQUESTION) == IDYES) return TRUE;
  // On No the Security page is shown, so the user lands where the answer can be changed.
  if (dlg()) dlg()->showPanel(CSectionPropertiesDlg::kSecurity);
  return FALSE;
}

void CSectionRightsPage::buildRequest(CFlat& body) {
  readControls();
  // For everyone, the word is built from the boxes alone. For the parent case it starts from the
  // stored word, so bits that have no box survive.
  WORD w = boxesWord(toEveryone_ ? 0 : otherwise_);
  if (!toEveryone_) otherwise_ = w;
  foldRows();
  CSectionItem* s = section();
  // The request wants users before groups while the list may mix them. The vectors hold indexes,
  // so ids_ and rights_ can still be looked up by member.
  std::vector<size_t> users, groups;
  for (INT_PTR i = 0; i < entries_.GetSize(); ++i)
    (dynamic_cast<CGroupItem*>(static_cast<CItem*>(entries_.GetAt(i))) ? groups : users).push_back(size_t(i));
  body.putLong(s ? s->getId() : 0);
  body.putShort(w);
  body.putShort(WORD(users.size()));
  // Everyone travels as id 2 at the head of the groups and is counted with them. Two users and one
  // group give the counts 2 and 2, followed by the two users, id 2 and the group.
  body.putShort(WORD(groups.size() + (toEveryone_ ? 1 : 0)));
  for (size_t i : users) body.putLong(ids_[i]).putShort(rights_[i]);
  if (toEveryone_) body.putLong(2).putShort(w);
  for (size_t i : groups) body.putLong(ids_[i]).putShort(rights_[i]);
}

BOOL CSectionRightsPage::send() {
  CClientConnection* c = connectionOf(session());
  if (!c) return FALSE;
  // Without the list as the server holds it, sending would replace the
  // section's rights with a partial one.
  if (!loaded_) {
    stop(m_hWnd, kNoRights);
    return FALSE;
  }
  CFlat body(256, 256);
  // This also moves the list's ticks into rights_, so the page and the request agree afterwards.
  buildRequest(body);
  // A step of the sheet's save: the sheet's end stops it.
  HWND sheet = ::GetAncestor(m_hWnd, GA_ROOT);
  const int ok = c->sendFlatRequest(body, TRUE, sheet);
  // Reads the section again once its rights are stored. The sheet, the section and the session are
  // tested anew, because any of them may have gone during the request.
  if (ok && ::IsWindow(sheet) && section() && session()) session()->fetchItem(section(), 2, sheet);
  return ok;
}

// Used when a section was created without its Security page being opened. The body has the layout
// buildRequest() writes, with one user and no groups: the creator gets kCreatorRights and all
// others kInitialOtherwise.
void CSectionRightsPage::sendDefaultRights(CClientConnection* c, DWORD sectionId, DWORD creatorId) {
  if (!c) return;
  CFlat body(32, 32);
  body.putLong(sectionId).putShort(kInitialOtherwise).putShort(1).putShort(0);
  body.putLong(creatorId).putShort(kCreatorRights);
  c->sendFlatRequest(body, FALSE);
}

void CSectionRightsPage::OnAdd() {
  // Saves the current ticks first, since refill() at the end rebuilds the rows from rights_.
  foldRows();
  if (session()) {
    CSelectUserDlg pick(this, session(), &entries_);
    pick.DoModal();
  }
  // Ids follow the entries: dropped ones go, new ones come with no rights.
  std::vector<DWORD> ids;
  std::vector<WORD> words;
  // The picker edits entries_ directly, so the parallel arrays are rebuilt to match. If ids_ was
  // 7, 9 and the entries are now 9, 12, the result is 9 with its former rights and 12 with none.
  for (INT_PTR i = 0; i < entries_.GetSize(); ++i) {
    const DWORD id = static_cast<CItem*>(entries_.GetAt(i))->getId();
    const auto at = std::find(ids_.begin(), ids_.end(), id);
    ids.push_back(id);
    words.push_back(at == ids_.end() ? WORD(0) : rights_[size_t(at - ids_.begin())]);
  }
  ids_.swap(ids);
  rights_.swap(words);
  refill();
}

void CSectionRightsPage::OnInfo() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= entries_.GetSize() || !session()) return;
  auto* user = dynamic_cast<CUser*>(static_cast<CItem*>(entries_.GetAt(row)));
  if (!user) return;
  // Fetching the card runs a message loop; with the button disabled, a second click cannot start
  // another fetch on top of this one.
  enable(m_hWnd, kInfoId, FALSE);
  if (fetchUserCard(session(), user, m_hWnd)) {
    CPersonalInfoDlg info(this, session());
    info.setUser(user);
    info.DoModal();
  }
  // The page may have been destroyed while the card was fetched or open, so its window is tested
  // before the button is enabled again.
  if (m_hWnd) enable(m_hWnd, kInfoId, TRUE);
}

void CSectionRightsPage::OnRemove() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= entries_.GetSize()) return;
  auto* entry = static_cast<CItem*>(entries_.GetAt(row));
  CClientConnection* c = connectionOf(session());
  CUser* me = c ? c->currentUser() : nullptr;
  // Taking oneself off the list needs a confirmation. Groups are left out of the test, as a
  // group's id is not compared with a user's.
  if (me && dynamic_cast<CUser*>(entry) && entry->getId() == me->getId()) {
    if (ask(m_hWnd, kRemoveSelf, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    if (section()) section()->further = 0;
  }
  // Collects the ticks while rows and members still match; after the deletion each later row moves
  // up by one.
  foldRows();
  list_.deleteRow(row);
  // Gives back the reference entries_ held. entry may be gone after this, so nothing below uses
  // it.
  CItem::release(entry);
  entries_.RemoveAt(row);
  ids_.erase(ids_.begin() + row);
  rights_.erase(rights_.begin() + row);
  // No row is selected after a removal, so the two buttons that act on a row are disabled until
  // the next choice.
  list_.SetCurSel(-1);
  enable(m_hWnd, kInfoId, FALSE);
  enable(m_hWnd, kRemoveId, FALSE);
}

void CSectionRightsPage::OnSelChange() {
  const int row = list_.GetCurSel();
  enable(m_hWnd, kRemoveId, row >= 0);
  BOOL info = FALSE;
  if (row >= 0 && row < entries_.GetSize()) {
    CClientConnection* c = connectionOf(session());
    CUser* me = c ? c->currentUser() : nullptr;
    // Info is offered for users, not for groups, and not while the logged-on user has option40
    // set.
    info = dynamic_cast<CUser*>(static_cast<CItem*>(entries_.GetAt(row))) && me && !me->option40;
  }
  enable(m_hWnd, kInfoId, info);
}

void CSectionRightsPage::OnDestroy() {
  // Unhooks the list while its window still exists, so that list_ is not left attached to a
  // destroyed window.
  if (list_.m_hWnd) list_.UnsubclassWindow();
}

BOOL CSectionRightsPage::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kListId && code == LBN_SELCHANGE) {
      OnSelChange();
      return TRUE;
    }
    if (code == BN_CLICKED && (id == kAddId || id == kInfoId || id == kRemoveId)) {
      if (id == kAddId) OnAdd();
      if (id == kInfoId) OnInfo();
      if (id == kRemoveId) OnRemove();
      return TRUE;
    }
  } else if (msg == WM_DESTROY) {
    OnDestroy();
  }
  return CSectionPage::OnWndMsg(msg, wParam, lParam, result);
}

// Purge

BOOL CSectionPurgePage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  CSectionItem* s = section();
  if (!s) return TRUE;
  // As with the size limit, the words are read as signed: a negative value means no purge, so the
  // box is clear and the field shows 0.
  const SHORT bulletins = SHORT(s->a), conversations = SHORT(s->b);
  setChecked(m_hWnd, kBulletinsId, bulletins >= 0);
  ::SetDlgItemInt(m_hWnd, kBulletinDaysId, bulletins >= 0 ? UINT(bulletins) : 0, FALSE);
  setChecked(m_hWnd, kConversationsId, conversations >= 0);
  ::SetDlgItemInt(m_hWnd, kConversationDaysId, conversations >= 0 ? UINT(conversations) : 0, FALSE);
  ::SetFocus(::GetDlgItem(m_hWnd, kConversationsId));
  // FALSE tells the dialog manager that the focus has been set here; with TRUE it would move it to
  // its own choice.
  return FALSE;
}

BOOL CSectionPurgePage::save() {
  saved_ = FALSE;
  CSectionItem* s = section();
  if (!s) return FALSE;
  // Both values are checked into this array before the record is touched, so a bad second value
  // does not leave the first one stored. A box that is not ticked keeps -1, and its field is not
  // checked at all.
  SHORT days[2] = {-1, -1};
  const int boxes[2] = {kBulletinsId, kConversationsId}, values[2] = {kBulletinDaysId, kConversationDaysId};
  for (int i = 0; i < 2; ++i) {
    if (!checked(m_hWnd, boxes[i])) continue;
    BOOL ok = TRUE;
    const int v = intOf(m_hWnd, values[i], &ok);
    // Stray characters, 0 and 366 are all refused; 1 and 365 are accepted.
    if (!ok || v < 1 || v > 365) {
      stop(m_hWnd, str(kPurgeRange));
      return FALSE;
    }
    days[i] = SHORT(v);
  }
  s->a = WORD(days[0]);
  s->b = WORD(days[1]);
  s->d = WORD(SHORT(-1));
  saved_ = TRUE;
  return TRUE;
}

// Internet

BOOL CSectionInternetPage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  CSectionItem* s = section();
  const WORD flags = s ? s->sectionFlags : 0;
  // Two flags give three modes: without kFlagWeb the section is normal (0), with both flags it is
  // a link (1), and with kFlagWeb alone it embeds a document (2). The mode added to kNormalId is
  // the radio button to tick.
  mode_ = !(flags & CSectionItem::kFlagWeb) ? 0 : (flags & CSectionItem::kFlagWebText) ? 1 : 2;
  for (int i = 0; i < navigationHistory.count(); ++i)
    ::SendDlgItemMessage(m_hWnd, kUrlId, CB_ADDSTRING, 0, LPARAM(LPCSTR(navigationHistory.at(i).getUrl())));
  if (mode_ == 1 && s) ::SetDlgItemTextA(m_hWnd, kUrlId, s->webText);
  setChecked(m_hWnd, kNormalId + mode_, TRUE);
  if (CFont* font = uiResources.smallFont())
    ::SendDlgItemMessage(m_hWnd, kHelpId, WM_SETFONT, WPARAM(HFONT(*font)), 0);
  // The list must be filled before onModeChange(), whose help line depends on whether there are
  // documents and whether one is selected.
  fillDocuments();
  onModeChange();
  return TRUE;
}

// Adds the documents of a folder and, by calling itself, of the folders inside it. Each row added
// has its id pushed to documentIds_; the list box is not sorted, so a row number is also the index
// of its id. The limit is tested on entering a folder, not for each document.
void CSectionInternetPage::walkFolder(CItem* folder) {
  CClientSession* s = session();
  if (!s || int(documentIds_.size()) > kMaxDocuments) return;
  CItemRef child;
  s->getFirstChild(child, folder);
  while (!child.isNull()) {
    CItem* item = child.get();
    if (item->getKind() == kKindDocument) {
      auto* doc = dynamic_cast<CDocumentItem*>(item);
      CString row = doc ? doc->fileName : CString();
      const CString description = doc ? doc->description : CString();
      // At most 40 characters of the description follow the file name.
      if (!description.IsEmpty()) row += " - " + description.Left(40);
      ::SendDlgItemMessage(m_hWnd, kDocumentsId, LB_ADDSTRING, 0, LPARAM(LPCSTR(row)));
      documentIds_.push_back(item->getId());
    } else if (item->getKind() == kKindFolder) {
      walkFolder(item);
    } else {
      // Any other kind of child ends the walk of this folder, so later siblings are not looked at.
      return;
    }
    CItemRef next;
    s->getNextSibling(next, item);
    // The reference in child is replaced only after the next sibling has been found from the
    // current item, which has to stay held until then.
    child = next;
  }
}

void CSectionInternetPage::fillDocuments() {
  // Filling happens once for the life of the page; a second run would add each row and id again.
  if (documentsFilled_) return;
  documentsFilled_ = TRUE;
  CClientSession* s = session();
  CSectionItem* sec = section();
  // A section without an id is not on the server yet, so there are no documents to offer.
  if (!s || !sec || !sec->getId()) return;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  // The section's own children up to its first subject; only folders among them are walked.
  CItemRef child;
  s->getFirstChild(child, sec);
  while (!child.isNull()) {
    CItem* item = child.get();
    if (item->getKind() == kKindSubject) break;
    if (item->getKind() == kKindPostbox) {
      // The postbox carries the section's items.
      CItemRef inner;
      s->getFirstChild(inner, item);
      while (!inner.isNull() && inner->getKind() != kKindSubject) {
        if (inner->getKind() == kKindFolder) walkFolder(inner.get());
        CItemRef next;
        s->getNextSibling(next, inner.get());
        inner = next;
      }
    } else if (item->getKind() == kKindFolder) {
      walkFolder(item);
    }
    CItemRef next;
    s->getNextSibling(next, item);
    child = next;
  }
  // Selects the document the section already shows. If it is no longer in the list nothing is
  // selected, and the help line asks for a choice.
  if (mode_ == 2)
    for (size_t i = 0; i < documentIds_.size(); ++i)
      if (documentIds_[i] == sec->webNumber) ::SendDlgItemMessage(m_hWnd, kDocumentsId, LB_SETCURSEL, i, 0);
}

// The first three texts belong to modes 0, 1 and 2, the next three to their unfinished states. A
// link without a URL gives 1 + 2 = 3, an embedded document not yet selected 2 + 2 = 4, and a
// section with no documents 2 + 3 = 5, each added to kHelpFirst.
UINT CSectionInternetPage::helpTextId() const {
  UINT id = kHelpFirst + UINT(mode_);
  if (mode_ == 1 && itemText(m_hWnd, kUrlId).IsEmpty()) id += 2;
  if (mode_ == 2) {
    if (documentIds_.empty())
      id += 3;
    else if (::SendDlgItemMessage(m_hWnd, kDocumentsId, LB_GETCURSEL, 0, 0) < 0)
      id += 2;
  }
  return id;
}

void CSectionInternetPage::showHelp() { ::SetDlgItemTextA(m_hWnd, kHelpId, str(helpTextId())); }

void CSectionInternetPage::onModeChange() {
  for (int i = 0; i < 3; ++i)
    if (checked(m_hWnd, kNormalId + i)) mode_ = i;
  // The controls are switched only when the mode really changes, while the help line is refreshed
  // each time.
  if (mode_ != shownMode_) {
    shownMode_ = mode_;
    enable(m_hWnd, kUrlLabelId, mode_ == 1);
    enable(m_hWnd, kUrlId, mode_ == 1);
    enable(m_hWnd, kDocumentsLabelId, mode_ == 2);
    enable(m_hWnd, kDocumentsId, mode_ == 2);
  }
  showHelp();
}

void CSectionInternetPage::save() {
  CSectionItem* s = section();
  if (!s) return;
  // Reads the radio buttons again, so the result does not depend on an earlier click message.
  for (int i = 0; i < 3; ++i)
    if (checked(m_hWnd, kNormalId + i)) mode_ = i;
  if (mode_ == 0) {
    s->sectionFlags &= WORD(~(CSectionItem::kFlagWeb | CSectionItem::kFlagWebText));
  } else if (mode_ == 1) {
    s->sectionFlags |= CSectionItem::kFlagWeb | CSectionItem::kFlagWebText;
    s->webText = itemText(m_hWnd, kUrlId);
  } else {
    s->sectionFlags |= CSectionItem::kFlagWeb;
    // kFlagWebText has to be cleared here, or a section changed from link to document would still
    // be read as a link.
    s->sectionFlags &= WORD(~CSectionItem::kFlagWebText);
    const LRESULT row = ::SendDlgItemMessage(m_hWnd, kDocumentsId, LB_GETCURSEL, 0, 0);
    // With no row selected the number is 0, so no document is named.
    s->webNumber = row >= 0 && size_t(row) < documentIds_.size() ? documentIds_[size_t(row)] : 0;
  }
}

BOOL CSectionInternetPage::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if ((id == kNormalId || id == kLinkId || id == kEmbedId) && code == BN_CLICKED) {
      onModeChange();
      return TRUE;
    }
    if ((id == kUrlId && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) ||
        (id == kDocumentsId && code == LBN_SELCHANGE)) {
      showHelp();
      return TRUE;
    }
  }
  return CSectionPage::OnWndMsg(msg, wParam, lParam, result);
}

// Publish

CSectionPublishPage::~CSectionPublishPage() { wipeString(passkey_); }

// Changes a row by deleting it and inserting it again at the same place, so row i still matches
// subs_[i]. With checks FALSE all three ticks come out empty, as used for rejected and cancelled
// subscriptions.
void CSectionPublishPage::setRow(int row, const CString& text, const CSubscription& s, BOOL checks) {
  list_.deleteRow(row);
  list_.insertRow(row, text);
  list_.setCheck(row, 0, checks ? s.includeSubsections : 0);
  list_.setCheck(row, 1, checks ? s.readOnly : 0);
  list_.setCheck(row, 2, checks ? s.mayForward : 0);
}

BOOL CSectionPublishPage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  list_.SubclassDlgItem(kListId, this);
  ::SendDlgItemMessage(m_hWnd, kPasskeyId, EM_LIMITTEXT, kMaxPasskey, 0);
  for (int id : {int(kAcceptId), int(kRejectId), int(kCancelId)}) enable(m_hWnd, id, FALSE);
  CClientConnection* c = connectionOf(session());
  CSectionItem* s = section();
  // A section that is not stored yet has no publishing state to read, so the page keeps its
  // template's settings.
  if (!c || !s || !s->getId()) return TRUE;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  CPublicationNumbers numbers;
  auto* job = new CReplPublicationJob(c, 0, &numbers);
  job->requestFlat().putByte(108).putLong(s->getId());
  if (!waitReplForWindow(job, m_hWnd)) return TRUE;
  readOnly_ = numbers.first ? 1 : 0;
  mayForward_ = numbers.second ? 1 : 0;
  includeSubsections_ = numbers.third ? 1 : 0;
  // The flag is the permit mode: 0 never, 1 with approval, 2 always. Any higher value has no radio
  // button and is shown as never.
  permitMode_ = numbers.flag <= 2 ? numbers.flag : 0;
  publishValue_ = numbers.fourth;
  ::SetDlgItemTextA(m_hWnd, kPasskeyId, "");
  setChecked(m_hWnd, kReadOnlyId, readOnly_);
  setChecked(m_hWnd, kForwardId, mayForward_);
  setChecked(m_hWnd, kIncludeId, includeSubsections_);
  setChecked(m_hWnd, kNeverId + permitMode_, TRUE);
  CObArray records;
  auto* list = new CReplSubscriptionListJob(c, 0, &records);
  list->requestFlat().putByte(113).putLong(s->getId());
  if (waitReplForWindow(list, m_hWnd)) {
    for (INT_PTR i = 0; i < records.GetSize(); ++i) {
      auto* r = static_cast<CSubscriptionRecord*>(records.GetAt(i));
      CSubscription sub;
      sub.server = r->first;
      sub.section = r->second;
      sub.readOnly = r->bytes[0];
      sub.mayForward = r->bytes[1];
      sub.includeSubsections = r->bytes[2];
      sub.id = DWORD(r->firstInt);
      sub.state = r->secondInt;
      // A request waiting for approval is shown shortened to make room for the mark: server
      // "Headquarters" and section "Announcements" become "Headquar:Announceme(pending)". The full
      // names stay in sub for later use.
      const CString text = sub.state == 0 ? sub.server.Left(8) + ":" + sub.section.Left(10) + "(pending)"
                                          : sub.server + ":" + sub.section;
      const int row = list_.addRow(text);
      list_.setCheck(row, 0, sub.includeSubsections);
      list_.setCheck(row, 1, sub.readOnly);
      list_.setCheck(row, 2, sub.mayForward);
      // Pushed together with its row, so that a row number indexes subs_.
      subs_.push_back(sub);
    }
  }
  deleteAll(records);
  // The sheet may have been closed during either wait; the records are freed first, and the
  // controls are then left alone.
  if (!m_hWnd) return TRUE;
  // With publishValue_ and mayForward_ both zero the section cannot be offered from here, and
  // everything is disabled, the mode buttons included.
  if (publishValue_ || mayForward_) {
    applyMode(permitMode_);
  } else {
    for (int id : {int(kListId), int(kNeverId), int(kApprovalId), int(kAlwaysId), int(kReadOnlyId),
                   int(kIncludeId), int(kForwardId), int(kPasskeyId)})
      enable(m_hWnd, id, FALSE);
  }
  return TRUE;
}

// Sets which controls a permit mode allows. The passkey belongs to approval (mode 1) and is
// emptied in the other modes, so a hidden one is not sent by save(). The list and the boxes need a
// mode other than never.
void CSectionPublishPage::applyMode(int mode) {
  permitMode_ = mode;
  const BOOL open = publishValue_ || mayForward_;
  enable(m_hWnd, kPasskeyId, mode == 1);
  enable(m_hWnd, kPasskeyLabelId, mode == 1);
  if (mode != 1) ::SetDlgItemTextA(m_hWnd, kPasskeyId, "");
  const BOOL rest = mode != 0 && open;
  for (int id : {int(kListId), int(kReadOnlyId), int(kIncludeId), int(kForwardId)}) enable(m_hWnd, id, rest);
}

// The buttons follow the state of the row: 0 pending can be accepted or rejected, 1 accepted can
// be cancelled. A row that was rejected (2) or cancelled (3) in this sheet offers all three, so
// the decision can be changed before OK.
void CSectionPublishPage::onSelChange() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= int(subs_.size())) return;
  const CSubscription& s = subs_[size_t(row)];
  if (s.state == 0) {
    enable(m_hWnd, kAcceptId, TRUE);
    enable(m_hWnd, kRejectId, TRUE);
    enable(m_hWnd, kCancelId, FALSE);
  } else if (s.state == 1) {
    enable(m_hWnd, kAcceptId, FALSE);
    enable(m_hWnd, kRejectId, FALSE);
    enable(m_hWnd, kCancelId, TRUE);
  } else if (s.changed) {
    for (int id : {int(kAcceptId), int(kRejectId), int(kCancelId)}) enable(m_hWnd, id, TRUE);
  }
}

void CSectionPublishPage::OnAccept() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= int(subs_.size())) return;
  CSubscription& s = subs_[size_t(row)];
  s.state = 1;
  s.changed = TRUE;
  // The ticks are read before setRow() deletes the row, which would lose them.
  s.includeSubsections = BYTE(list_.check(row, 0));
  s.readOnly = BYTE(list_.check(row, 1));
  s.mayForward = BYTE(list_.check(row, 2));
  setRow(row, s.server + ":" + s.section, s, TRUE);
}

// Marks the row only; the server hears of it from save(). The ticks are cleared in the list, and
// save() takes that over into the record.
void CSectionPublishPage::OnReject() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= int(subs_.size())) return;
  CSubscription& s = subs_[size_t(row)];
  s.state = 2;
  s.changed = TRUE;
  setRow(row, s.server.Right(17) + ":" + s.section + "(rejected)", s, FALSE);
}

void CSectionPublishPage::OnCancelSubscription() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= int(subs_.size())) return;
  CSubscription& s = subs_[size_t(row)];
  s.state = 3;
  s.changed = TRUE;
  const CString text = s.server + ":" + s.section;
  // Keeps the last 16 characters, so with the 12 of the mark the row has 28 at most.
  setRow(row, text.Right(16) + " (Cancelled)", s, FALSE);
}

BOOL CSectionPublishPage::save() {
  saved_ = FALSE;
  CClientConnection* c = connectionOf(session());
  CSectionItem* sec = section();
  if (!c || !sec) return FALSE;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  // Sends one update for each row that was decided on or whose ticks differ, and skips the others.
  // The first failure ends the save, and updates already sent stay in force.
  for (size_t i = 0; i < subs_.size(); ++i) {
    CSubscription& s = subs_[i];
    // In the order of the list's columns, which is not the order in which the request carries
    // them.
    BYTE* bytes[3] = {&s.includeSubsections, &s.readOnly, &s.mayForward};
    BOOL flipped = FALSE;
    for (int col = 0; col < 3; ++col)
      if (*bytes[col] != BYTE(list_.check(int(i), col))) {
        *bytes[col] = BYTE(list_.check(int(i), col));
        flipped = TRUE;
      }
    if (!flipped && !s.changed) continue;
    // Starts as a failure value, so a reply that sets no status is not taken for the 0 that means
    // success.
    BYTE status = 0xFF;
    auto* job = new CReplSubscriptionUpdateJob(c, 0, &status);
    job->requestFlat().putByte(117).putLong(s.id).putByte(s.readOnly).putByte(s.mayForward);
    job->requestFlat().putByte(s.includeSubsections).putShort(WORD(s.state));
    if (!waitReplForWindow(job, m_hWnd) || status != 0) return FALSE;
  }
  readOnly_ = checked(m_hWnd, kReadOnlyId);
  mayForward_ = checked(m_hWnd, kForwardId);
  includeSubsections_ = checked(m_hWnd, kIncludeId);
  for (int i = 0; i < 3; ++i)
    if (checked(m_hWnd, kNeverId + i)) permitMode_ = i;
  passkey_ = itemText(m_hWnd, kPasskeyId);
  CFlat nonce;
  DWORD nonceJob = 0;
  // An empty passkey field means no change: no nonce is fetched, the nonce job id stays 0 and
  // nothing is appended to the update.
  if (!passkey_.IsEmpty()) {
    auto* nj = new CReplReplyCopyJob(c, 0, &nonce);
    nonceJob = nj->jobId();
    nj->requestFlat().putByte(126).putNumber(SHORT(nj->jobId()));
    if (!waitReplForWindow(nj, m_hWnd)) return FALSE;
  }
  BYTE status = 0xFF;
  auto* job = new CReplSectionUpdateJob(c, 0, &status);
  CFlat& f = job->requestFlat();
  // The id of the job that fetched the nonce goes in front of the section id, tying the passkey
  // change at the end to that nonce.
  f.putByte(109).putNumber(SHORT(nonceJob)).putLong(sec->getId());
  f.putNumber(readOnly_).putNumber(mayForward_).putNumber(includeSubsections_).putByte(BYTE(permitMode_));
  if (!passkey_.IsEmpty()) putPasskeyChange(c, nonce, f, passkey_);
  // The passkey is in the request by now, so the copy in memory is wiped before the wait. If the
  // method returned earlier, the destructor does it.
  wipeString(passkey_);
  saved_ = waitReplForWindow(job, m_hWnd);
  return saved_;
}

BOOL CSectionPublishPage::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kListId && code == LBN_SELCHANGE) {
      onSelChange();
      return TRUE;
    }
    if (code == BN_CLICKED) {
      if (id == kNeverId || id == kApprovalId || id == kAlwaysId) {
        // The distance from kNeverId is the mode itself.
        applyMode(id - kNeverId);
        return TRUE;
      }
      if (id == kAcceptId) OnAccept();
      if (id == kRejectId) OnReject();
      if (id == kCancelId) OnCancelSubscription();
      if (id == kAcceptId || id == kRejectId || id == kCancelId) return TRUE;
    }
  } else if (msg == WM_DESTROY && list_.m_hWnd) {
    list_.UnsubclassWindow();
  }
  return CSectionPage::OnWndMsg(msg, wParam, lParam, result);
}

// Subscribe

BOOL CSectionSubscriptionPage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  ::ShowWindow(::GetDlgItem(m_hWnd, kNoteId), SW_HIDE);
  CClientConnection* c = connectionOf(session());
  CSectionItem* s = section();
  if (!c || !s) return TRUE;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  BYTE status = 0xFF;
  CSubscriptionRecord record;
  auto* job = new CReplSubscriptionJob(c, 0, &status, &record);
  job->requestFlat().putByte(112).putLong(s->getId());
  if (!waitReplForWindow(job, m_hWnd)) return TRUE;
  // Status 2 with both names empty is the sign of a section that is not a replica. All controls
  // are hidden and the note is then shown by itself.
  if (status == 2 && record.first.IsEmpty() && record.second.IsEmpty()) {
    // A locally created section: only the note shows.
    for (HWND w = ::GetWindow(m_hWnd, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) ::ShowWindow(w, SW_HIDE);
    HWND note = ::GetDlgItem(m_hWnd, kNoteId);
    if (CFont* font = uiResources.smallFont()) ::SendMessageA(note, WM_SETFONT, WPARAM(HFONT(*font)), 0);
    ::SetWindowTextA(note, kLocalNote);
    ::ShowWindow(note, SW_SHOW);
    // Makes save() succeed without sending anything, as there is no subscription to update.
    has_ = FALSE;
    return TRUE;
  }
  if (status != 0) return TRUE;
  ::SetDlgItemTextA(m_hWnd, kServerId, record.first);
  ::SetDlgItemTextA(m_hWnd, kSectionId, record.second);
  // The order in the record is read only, may forward, include subsections. The boxes are
  // disabled, so save() sends back these bytes and not the state of the boxes.
  std::memcpy(bytes_, record.bytes, 3);
  setChecked(m_hWnd, CSectionPublishPage::kReadOnlyId, bytes_[0]);
  setChecked(m_hWnd, CSectionPublishPage::kForwardId, bytes_[1]);
  setChecked(m_hWnd, CSectionPublishPage::kIncludeId, bytes_[2]);
  state_ = record.firstInt;
  // A priority outside 0 to 2 has no radio button and is shown as High.
  priority_ = record.secondInt >= 0 && record.secondInt <= 2 ? record.secondInt : 0;
  id_ = DWORD(record.thirdInt);
  setChecked(m_hWnd, kHighId + priority_, TRUE);
  return TRUE;
}

// Only the priority can be changed here. The other fields were read when the page opened and go
// back unchanged, because the update carries the whole subscription.
BOOL CSectionSubscriptionPage::save() {
  if (!has_) return TRUE;
  CClientConnection* c = connectionOf(session());
  if (!c) return FALSE;
  for (int i = 0; i < 3; ++i)
    if (checked(m_hWnd, kHighId + i)) priority_ = i;
  BYTE status = 0xFF;
  auto* job = new CReplSubscriptionUpdateJob(c, 0, &status);
  job->requestFlat().putByte(117).putLong(id_).putNumber(bytes_[0]).putNumber(bytes_[1]).putNumber(bytes_[2]);
  job->requestFlat().putShort(WORD(state_)).putNumber(priority_);
  return waitReplForWindow(job, m_hWnd) && status == 0;
}

// Subscribe To

CSubscribeToPage::~CSubscribeToPage() {
  // Both arrays own their records, which came from the reply jobs.
  deleteAll(servers_);
  deleteAll(sections_);
}

BOOL CSubscribeToPage::OnInitDialog() {
  CSectionPage::OnInitDialog();
  ::SendDlgItemMessage(m_hWnd, kPasskeyId, EM_LIMITTEXT, kMaxPasskey, 0);
  ::SetDlgItemInt(m_hWnd, kDaysId, 999, FALSE);
  // Low is the default, the same value appendBlock() starts from.
  setChecked(m_hWnd, kHighId + 2, TRUE);
  CClientConnection* c = connectionOf(session());
  if (!c) return TRUE;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  auto* job = new CReplServerListJob(c, 0, &servers_);
  job->requestFlat().putByte(101);
  if (!waitReplForWindow(job, m_hWnd)) return TRUE;
  for (INT_PTR i = 0; i < servers_.GetSize(); ++i)
    ::SendDlgItemMessage(m_hWnd, kServerId, CB_ADDSTRING, 0,
                         LPARAM(LPCSTR(static_cast<CServerRecord*>(servers_.GetAt(i))->name)));
  if (servers_.GetSize() > 0) {
    ::SendDlgItemMessage(m_hWnd, kServerId, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the first server's sections have to be asked for
    // here.
    onServerChange();
  }
  return TRUE;
}

// Drops the previous server's sections and choice before asking for the new list, so a section id
// cannot be paired with the wrong server if the request fails.
void CSubscribeToPage::onServerChange() {
  deleteAll(sections_);
  ::SendDlgItemMessage(m_hWnd, kSectionsId, LB_RESETCONTENT, 0, 0);
  serverIndex_ = int(::SendDlgItemMessage(m_hWnd, kServerId, CB_GETCURSEL, 0, 0));
  ::SetDlgItemTextA(m_hWnd, kSectionId, "");
  remoteSectionId_ = remoteValue_ = 0;
  noSections_ = FALSE;
  CClientConnection* c = connectionOf(session());
  if (!c || serverIndex_ < 0 || serverIndex_ >= servers_.GetSize()) return;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  auto* job = new CReplSubscribableListJob(c, 0, &sections_);
  job->requestFlat().putByte(106).putLong(static_cast<CServerRecord*>(servers_.GetAt(serverIndex_))->id);
  waitReplForWindow(job, m_hWnd);
  if (!m_hWnd) return;
  // The rows are sorted; the records follow them, matched by the whole name.
  CObArray ordered;
  for (INT_PTR i = 0; i < sections_.GetSize(); ++i)
    ::SendDlgItemMessage(m_hWnd, kSectionsId, LB_ADDSTRING, 0,
                         LPARAM(LPCSTR(static_cast<CSubscribableRecord*>(sections_.GetAt(i))->name)));
  const int rows = int(::SendDlgItemMessage(m_hWnd, kSectionsId, LB_GETCOUNT, 0, 0));
  // Marks the records already given to a row, so that equal names get different records. Records
  // Sales, Alpha, Sales show as Alpha, Sales, Sales and are reordered as 1, 0, 2.
  std::vector<bool> taken(size_t(sections_.GetSize()), false);
  for (int row = 0; row < rows; ++row) {
    char buf[256] = {0};
    ::SendDlgItemMessage(m_hWnd, kSectionsId, LB_GETTEXT, row, LPARAM(buf));
    for (INT_PTR i = 0; i < sections_.GetSize(); ++i)
      if (!taken[size_t(i)] && static_cast<CSubscribableRecord*>(sections_.GetAt(i))->name == buf) {
        taken[size_t(i)] = true;
        ordered.Add(sections_.GetAt(i));
        break;
      }
  }
  // Only the pointers are moved; RemoveAll does not delete the records, which ordered hands
  // straight back.
  sections_.RemoveAll();
  sections_.Append(ordered);
  if (sections_.GetSize() == 0) {
    ::SendDlgItemMessage(m_hWnd, kSectionsId, LB_ADDSTRING, 0, LPARAM(kNoneRow));
    noSections_ = TRUE;
  }
}

void CSubscribeToPage::onSectionChosen() {
  if (noSections_) return;
  const int row = int(::SendDlgItemMessage(m_hWnd, kSectionsId, LB_GETCURSEL, 0, 0));
  if (row < 0 || row >= sections_.GetSize()) return;
  auto* r = static_cast<CSubscribableRecord*>(sections_.GetAt(row));
  remoteSectionId_ = r->id;
  remoteValue_ = r->value;
  ::SetDlgItemTextA(m_hWnd, kSectionId, r->name);
  // From here on OK in the new section dialog creates a replica instead of an ordinary section.
  if (dlg()) dlg()->replicaMode = TRUE;
}

// Writes the part of the replica request that describes the subscription. The tests and the nonce
// come before the first write, so on FALSE flat is unchanged and the caller can give up without
// sending.
BOOL CSubscribeToPage::appendBlock(CFlat& flat, const CString& sectionName) {
  CClientConnection* c = connectionOf(session());
  if (!c || !chosen()) return FALSE;
  CString passkey = itemText(m_hWnd, kPasskeyId);
  CFlat nonce;
  if (!passkey.IsEmpty() && !fetchNonce(c, nonce, m_hWnd)) {
    wipeString(passkey);
    return FALSE;
  }
  BOOL ok = TRUE;
  int days = intOf(m_hWnd, kDaysId, &ok);
  // Text that is not a number falls back to 999, the value the field starts with.
  if (!ok) days = 999;
  int priority = 2;
  for (int i = 0; i < 3; ++i)
    if (checked(m_hWnd, kHighId + i)) priority = i;
  CUser* me = c->currentUser();
  // The order is fixed by the request: server, remote section, its value, the user, include flag,
  // days, priority and the new section's name. The passkey change follows only if a passkey was
  // entered.
  flat.putLong(static_cast<CServerRecord*>(servers_.GetAt(serverIndex_))->id);
  flat.putLong(remoteSectionId_).putLong(remoteValue_).putLong(me ? me->getId() : 0);
  flat.putByte(checked(m_hWnd, kIncludeId) ? 1 : 0).putLong(DWORD(days)).putByte(BYTE(priority));
  flat.putString(sectionName);
  if (!passkey.IsEmpty()) putPasskeyChange(c, nonce, flat, passkey);
  wipeString(passkey);
  return TRUE;
}

BOOL CSubscribeToPage::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kServerId && code == CBN_SELCHANGE) {
      onServerChange();
      return TRUE;
    }
    if (id == kSectionsId && code == LBN_SELCHANGE) {
      onSectionChosen();
      return TRUE;
    }
  }
  return CSectionPage::OnWndMsg(msg, wParam, lParam, result);
}

// --- the dialog -----------------------------------------------------------------------------------

CSectionPropertiesDlg::CSectionPropertiesDlg(CWnd* tilePane, CClientSession* session, CSectionItem* section)
    : CSessionListener(session), tilePane_(tilePane), section_(section) {
  addResources();
  if (section_) {
    // Keeps the record alive while the sheet is open; releaseItems() gives the reference back.
    CItem::addRef(section_);
    iconNumber = section_->iconNumber;
  }
  // The sheet is opened modeless by showSectionProperties(), which keeps no pointer, so the object
  // has to delete itself.
  m_autoDelete = TRUE;
}

CSectionPropertiesDlg::~CSectionPropertiesDlg() { releaseItems(); }

CString CSectionPropertiesDlg::getTitles() { return str(kTabs); }

CItem* CSectionPropertiesDlg::parentOfSection() const {
  CItem* p = section_ ? section_->getParent() : nullptr;
  // The postbox links the section to the section above it.
  while (isNode(p) && p->getKind() != kKindSection) p = p->getParent();
  return isNode(p) ? p : nullptr;
}

BOOL CSectionPropertiesDlg::show(BOOL modal) { return create(kSectionDlgTemplateId, tilePane_, modal); }

void CSectionPropertiesDlg::detach() {
  CSessionListener::detach();
  // The session's items go with it: the dialog lets go of its section now
  // and goes at once (a handler of it still running keeps the object until
  // it returns, and finds no window and no section). Last: it may delete
  // the object.
  releaseItems();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Can be called repeatedly: the pointer is cleared after the release, so the destructor finds
// nothing left to release after detach().
void CSectionPropertiesDlg::releaseItems() {
  if (section_) CItem::release(section_);
  section_ = nullptr;
}

BOOL CSectionPropertiesDlg::OnInitDialog() {
  // The dialog is on the screen while the record comes; its close ends the wait.
  if (section_ && section_->getId() && session_) session_->fetchItem(section_, 2, m_hWnd);
  // The fetch may have ended because the window was closed. No tabs are built on a window that is
  // going.
  if (!m_hWnd || windowEnded(m_hWnd)) return FALSE;
  // The fetched record can carry another icon than the one known when the sheet was constructed.
  if (section_) iconNumber = section_->iconNumber;
  return CTabbedPoly::OnInitDialog();
}

CPolyChild* CSectionPropertiesDlg::createPanel(int index) {
  // The pages are members of the sheet, and this array sets their order to that of the tab titles.
  // A new section gets Subscribe To at place 4, where an existing one shows its subscription.
  CSectionPage* pages[6] = {&general, &rights, &purge, &publish, &subscription, &internet};
  UINT ids[6] = {G::kTemplateId, R::kTemplateId, P::kTemplateId, PB::kTemplateId, SB::kTemplateId, I::kTemplateId};
  if (isNewSection()) {
    pages[4] = &subscribeTo;
    ids[4] = ST::kTemplateId;
  }
  if (index < 0 || index >= 6) return nullptr;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  // The owner has to be set before attach(), because the page's OnInitDialog reaches the section
  // and session through it.
  pages[index]->setOwner(this);
  if (!pages[index]->attach(this, ids[index])) return nullptr;
  // The page's opening waits for the server: the dialog may have closed.
  if (!m_hWnd || !pages[index]->m_hWnd) return nullptr;
  // Set only when the page is fully open. OK asks made() for each page, so a page never opened, or
  // closed while loading, is not saved and its part of the record stays as it was.
  made_[index] = TRUE;
  if (index == kSecurity) pages[index]->Invalidate(TRUE);
  return pages[index];
}

// General comes first, so a missing name is reported before any question about rights.
BOOL CSectionPropertiesDlg::validatePages() {
  if (made(kGeneral) && !general.validate()) return FALSE;
  if (made(kSecurity) && !rights.validateRights()) return FALSE;
  return TRUE;
}


void CSectionPropertiesDlg::OnOK() {
  // Questions and waits run a message loop in which OK could be pressed again; the flag turns that
  // second call away. The paths that leave the sheet open for correction clear it.
  if (okInProgress_) return;
  okInProgress_ = TRUE;
  if (!validatePages()) {
    okInProgress_ = FALSE;
    return;
  }
  // The questions ran a loop in which the dialog may have been closed.
  if (!m_hWnd) return;
  if (made(kGeneral)) general.save();
  if (made(kPublish)) publish.save();
  if (made(kPurge) && !purge.save()) {
    // A purge value out of range has already been reported by the page. The flag is cleared so
    // that OK works once the value is corrected.
    okInProgress_ = FALSE;
    return;
  }
  if (made(kInternet)) internet.save();
  if (made(kSubscribe)) subscription.save();
  CClientConnection* c = connectionOf(session_);
  if (c && section_) {
    // The record and then the rights: the sheet stays, saying so, until
    // both are stored.
    CDialogSaving saving(this);
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    // The pages have written to the record by now; the icon is kept in the sheet and is added just
    // before the record is stored.
    section_->iconNumber = WORD(iconNumber);
    if (session_) session_->notifyWindows(section_, CClientSession::kChangeState);
    c->updateRecord(section_, FALSE);
    if (!saving.stopped() && made(kSecurity)) rights.send();
    // Stopped means the sheet ended during the save, so there is nothing left to close.
    if (saving.stopped()) return;
  }
  okInProgress_ = FALSE;
  CTabbedPoly::OnOK();
}

void CSectionPropertiesDlg::OnCancel() { CTabbedPoly::OnCancel(); }

CNewSectionDlg::CNewSectionDlg(CWnd* tilePane, CClientSession* session, CItem* parentSection)
    : CSectionPropertiesDlg(tilePane, session, nullptr), parent_(parentSection) {
  section_ = new CSectionItem;
  CItem::addRef(section_);
  // Sets the four flags of the General page, so all its boxes start ticked.
  section_->sectionFlags = 0x000F;
  // -1 stands for off: no size limit and no purge until the user sets one.
  section_->a = section_->b = section_->c = section_->d = WORD(SHORT(-1));
  section_->further = CSectionRightsPage::kCreatorRights;
  section_->childCount = 0;
  // The parent is needed until OK posts the section, so it is held by a reference as well.
  if (parent_) CItem::addRef(parent_);
}

// The base destructor can reach only the base class's releaseItems(), so the parent's reference
// has to be given back here.
CNewSectionDlg::~CNewSectionDlg() { releaseItems(); }

void CNewSectionDlg::releaseItems() {
  CSectionPropertiesDlg::releaseItems();
  if (parent_) CItem::release(parent_);
  parent_ = nullptr;
}

BOOL CNewSectionDlg::OnInitDialog() {
  CClientConnection* c = connectionOf(session_);
  // Must come before the base call, which may open pages: the Security page fills its list from
  // the creator as it opens.
  rights.setCreator(c ? c->currentUser() : nullptr);
  const BOOL r = CSectionPropertiesDlg::OnInitDialog();
  ::SetWindowTextA(m_hWnd, str(kNewCaption));
  return r;
}

// Called with one extra reference on section_, taken for the post. The exits before the job exists
// have to release it themselves; the dialog's own reference remains in each case.
BOOL CNewSectionDlg::createReplica() {
  CClientConnection* c = connectionOf(session_);
  if (!c || !parent_) {
    CItem::release(section_);
    return FALSE;
  }
  // Request 19: the post of a section record with the subscription block
  // after it. The block comes first: without its nonce nothing is sent.
  CFlat block(256, 256);
  if (!subscribeTo.appendBlock(block, section_->name)) {
    CItem::release(section_);
    return FALSE;
  }
  session_->notifyWindows(parent_, CClientSession::kChangeChildList);
  // The job writes the result here. Pending must be the starting value, so that an unanswered
  // request can be told from one that succeeded with 0.
  BYTE status = kStatusPending;
  auto* job = new CPostJob(c, kReplicaRequest, linkCode(kLinkNotLoaded), section_, parent_->getId(), nullptr, &status,
                           0, kNoMarkTarget, parent_->getId());
  CFlat& f = job->requestFlat();
  f.putByte(1).putLong(parent_->getId()).putShort(0);
  section_->flatten(f);
  // The block goes after the flattened record, in one request, so section and subscription are
  // created together.
  f.appendFlat(block);
  if (!job->send()) return FALSE;
  // Taken before the wait, since the job may be finished and gone afterwards and should not be
  // read then.
  const WORD jobId = job->jobId();
  session_->waitForJob(job, &status);
  // The job holds the address of the local status, so one still pending has to be cancelled before
  // this method returns.
  if (status == kStatusPending) session_->cancelJobIfPending(job, jobId);
  return status == 0;
}

void CNewSectionDlg::OnOK() {
  if (okInProgress_) return;
  okInProgress_ = TRUE;
  if (!validatePages()) {
    okInProgress_ = FALSE;
    return;
  }
  if (!m_hWnd) return;
  // The pages only fill the record here. Publishing is left until after the post, because its
  // request needs the section's id.
  if (made(kGeneral)) general.save();
  if (made(kPurge) && !purge.save()) {
    okInProgress_ = FALSE;
    return;
  }
  if (made(kInternet)) internet.save();
  // The section, its rights and its publishing: the sheet stays, saying so,
  // until they are stored.
  CDialogSaving saving(this);
  CClientConnection* c = connectionOf(session_);
  section_->iconNumber = WORD(iconNumber);
  int created = 0;
  {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    if (c && parent_) {
      // The post takes a reference of the record; the dialog keeps its own.
      CItem::addRef(section_);
      created = replicaMode ? createReplica() : session_->submitItem(parent_, section_, 0, nullptr, TRUE, 0);
    }
  }
  // The post waited for the server, and the sheet may have ended meanwhile; its members and window
  // are not used in that case.
  if (saving.stopped()) return;
  // Everything below needs the new section's id and a live connection, so it is skipped if the
  // post failed or the session is closing.
  if (created && connectionOf(session_)) {
    if (made(kSecurity)) {
      rights.send();
      if (saving.stopped()) return;
    } else {
      CUser* me = c->currentUser();
      // The Security page was never opened, so its starting rights are sent for it; without this
      // the creator would not be entered with any.
      CSectionRightsPage::sendDefaultRights(c, section_->getId(), me ? me->getId() : 0);
    }
    // The band lays its tiles out again, so the new subsection gets one.
    if (auto* band = dynamic_cast<CTileWnd*>(tilePane_); band && ::IsWindow(band->m_hWnd))
      band->relayout();
    else if (tilePane_ && ::IsWindow(tilePane_->m_hWnd))
      tilePane_->Invalidate(TRUE);
    // Publishing can fail for an ordinary reason, and the sheet then closes as usual. If the
    // connection is gone as well, the session's end takes care of the sheet.
    if (made(kPublish) && !publish.save() && !connectionOf(session_)) return;
  }
  okInProgress_ = FALSE;
  CTabbedPoly::OnOK();
}

void CNewSectionDlg::OnCancel() { CTabbedPoly::OnCancel(); }

// Opens the sheet modeless and returns while it is still on the screen. Items other than sections
// are ignored, and the sheet frees itself when it closes.
void showSectionProperties(CWnd* tilePane, CClientSession* session, CItem* section) {
  auto* s = dynamic_cast<CSectionItem*>(section);
  if (!s || !session) return;
  auto* dlg = new CSectionPropertiesDlg(tilePane, session, s);
  dlg->show(FALSE);
}

void showNewSectionDialog(CWnd* tilePane, CClientSession* session, CItem* parentSection) {
  if (!parentSection || !session) return;
  auto* dlg = new CNewSectionDlg(tilePane, session, parentSection);
  dlg->show(FALSE);
}
