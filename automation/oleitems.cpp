/*
 * Publishes the program's automation object to clients and turns their calls into calls on
 * OleItem. A client's call arrives at invokeMember as a position in the member table; it is
 * refused if the program is closing, otherwise the items involved are settled and invokeOn runs
 * the matching OleItem method. Results go back in a DispResult, while success or failure travels
 * only as the item's status. A returned item is wrapped in a new COleItems, which takes over the
 * reference and lets it go in its destructor. At startup registerAutomationServer must run first:
 * it registers the class, chooses between user and automation behaviour, and then starts the
 * server.
 */
#include "automation/oleitems.h"

#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/ole/autoserver.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "platform/res/stringtable.h"
#include "platform/mfc/winapp.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

IMPLEMENT_DYNCREATE(COleItems, CDocument)

const char* const COleItems::kProgId = "Tesmarin.Application";
// Both the factory and the registration at startup take the program id and this class id from
// here, so the pair a client looks up is the pair the running program answers to.
const char* const COleItems::kClsid = "{7E21B3C4-58A9-4F1D-9C36-0B8D4E52A7F1}";

namespace {

// Each value is the position of the same member in kMembers, and invokeOn switches on it, so both
// lists must change together. If an entry were inserted in kMembers alone after Name, AddDocument
// would move to position 2 and be run as mAddFile.
enum Member {
  mName, mAddDocument, mAddFile, mAddFolder, mAddFYI, mAddList, mAddMessage, mAddDorvel, mAddPersonalSubject,
  mAddSearch, mAddSection, mAddSubject, mAddUser, mApplication, mAuthor, mBulletin, mCount, mDate, mDrop,
  mErrorStatus, mFind, mFindUserByEmail, mGetByID, mGetUserByID, mGrow, mID, mLevel, mLockRelease, mLockSet,
  mLockStatus, mMarkClear, mMarkSet, mMarkStatus, mMoveItem, mNavigate, mNewClear, mNewStatus, mParent,
  mParticipants, mPersonal, mProperty, mPropertySet, mRemove, mSaveAs, mSectionName, mShrink, mText, mTime, mType,
  mGatewaySwitchToUser, mGatewaySwitchToEmail, mGatewayGetGroup,
};

// Each row gives the name, the dispatch id, one letter per argument and the result letter: s text,
// h short, l long, o object, b boolean, n no result. invokeOn reads arguments by these positions:
// "sosh" for Find means text at 0, object at 1, text at 2 and flags at 3. Name alone has id 0,
// which OLE Automation treats as the default member.
const DispEntry kMembers[] = {
    {"Name", 0, "", 's'},
    {"AddDocument", kDispIdUnknown, "ssh", 'o'},
    {"AddFile", kDispIdUnknown, "ss", 'o'},
    {"AddFolder", kDispIdUnknown, "ssh", 'o'},
    {"AddFYI", kDispIdUnknown, "so", 'n'},
    {"AddList", kDispIdUnknown, "o", 'o'},
    {"AddMessage", kDispIdUnknown, "ssh", 'o'},
    {"AddDorvel", kDispIdUnknown, "sss", 'o'},
    {"AddPersonalSubject", kDispIdUnknown, "sssoh", 'o'},
    {"AddSearch", kDispIdUnknown, "ssssh", 'o'},
    {"AddSection", kDispIdUnknown, "s", 'o'},
    {"AddSubject", kDispIdUnknown, "sssh", 'o'},
    {"AddUser", kDispIdUnknown, "ssssssssssh", 'o'},
    {"Application", kDispIdUnknown, "", 'o'},
    {"Author", kDispIdUnknown, "", 'o'},
    {"Bulletin", kDispIdUnknown, "", 'b'},
    {"Count", kDispIdUnknown, "s", 'h'},
    {"Date", kDispIdUnknown, "", 's'},
    {"Drop", kDispIdUnknown, "", 'n'},
    {"ErrorStatus", kDispIdUnknown, "", 'h'},
    {"Find", kDispIdUnknown, "sosh", 'o'},
    {"FindUserByEmail", kDispIdUnknown, "s", 'o'},
    {"GetByID", kDispIdUnknown, "l", 'o'},
    {"GetUserByID", kDispIdUnknown, "l", 'o'},
    {"Grow", kDispIdUnknown, "o", 'n'},
    {"ID", kDispIdUnknown, "", 'l'},
    {"Level", kDispIdUnknown, "", 'h'},
    {"LockRelease", kDispIdUnknown, "", 'n'},
    {"LockSet", kDispIdUnknown, "", 'n'},
    {"LockStatus", kDispIdUnknown, "", 'o'},
    {"MarkClear", kDispIdUnknown, "", 'n'},
    {"MarkSet", kDispIdUnknown, "", 'n'},
    {"MarkStatus", kDispIdUnknown, "", 'h'},
    {"MoveItem", kDispIdUnknown, "o", 'n'},
    {"Navigate", kDispIdUnknown, "sh", 'o'},
    {"NewClear", kDispIdUnknown, "", 'n'},
    {"NewStatus", kDispIdUnknown, "", 'h'},
    {"Parent", kDispIdUnknown, "", 'o'},
    {"Participants", kDispIdUnknown, "", 'o'},
    {"Personal", kDispIdUnknown, "", 'h'},
    {"Property", kDispIdUnknown, "s", 's'},
    {"PropertySet", kDispIdUnknown, "ss", 'n'},
    {"Remove", kDispIdUnknown, "", 'n'},
    {"SaveAs", kDispIdUnknown, "s", 'n'},
    {"SectionName", kDispIdUnknown, "", 's'},
    {"Shrink", kDispIdUnknown, "o", 'n'},
    {"Text", kDispIdUnknown, "", 's'},
    {"Time", kDispIdUnknown, "", 's'},
    {"Type", kDispIdUnknown, "", 's'},
    {"GatewaySwitchToUser", kDispIdUnknown, "o", 'n'},
    {"GatewaySwitchToEmail", kDispIdUnknown, "s", 'n'},
    {"GatewayGetGroup", kDispIdUnknown, "", 'o'},
};

// Ids 1200 to 1214 equal the OleItemKind values, so a kind code doubles as the id of its name.
// Renumbering one side alone would give objects the wrong kind name.
const ResString kKindStrings[] = {
    {1200, "Application"}, {1201, "Dorvel"},   {1202, "Section"}, {1203, "Folder"}, {1204, "Document"},
    {1205, "Subject"},     {1206, "Message"},  {1207, "File"},    {1208, "User"},   {1209, "Group"},
    {1210, "Personal"},    {1211, "Track"},    {1212, "FYI"},     {1213, "List"},   {1214, "Search"},
    {1250, "Name"},        {1251, "Title"},    {1252, "Company"}, {1253, "Department"}, {1254, "Location"},
    {1255, "Phone"},       {1256, "Email"},    {1257, "FAX"},     {1258, "Remarks"},    {1259, "First Name"},
    {1260, "Last Name"},   {1261, "Middle Name"}, {1262, "To Gateway"}, {1263, "At Gateway"}, {1264, "Blob"},
    {1265, "Administrator"}, {1266, "Outside User"}, {1267, "Gateway"}, {1268, "Forwarding"}, {1269, "Home"},
};

// No item is passed, so the new wrapper stands for the application object.
CAutoDispatch* createApplication() { return new COleItems; }

const COleObjectFactory kFactory = {COleItems::kClsid, COleItems::kProgId, createApplication};

// Only wrappers of this class carry an OleItem; any other object is none.
OleItem* itemOf(CAutoDispatch* object) {
  // dynamic_cast gives null for a null object as well as for one of another class, so members see
  // both as no object given.
  auto* wrapper = dynamic_cast<COleItems*>(object);
  return wrapper ? wrapper->oleItem() : nullptr;
}

// The wrapper takes over the one reference the member returned; no addRef is made here, so a
// member must not hand out an item it has not counted for the caller. A null item becomes a null
// object, not a wrapper round a fresh application object, which is what the constructor makes of
// null.
void setObject(DispResult* result, OleItem* item) {
  result->object = item ? new COleItems(item) : nullptr;
}

// An empty text is marked as no text, so a member that failed and one that found an empty value
// look alike here; the status tells them apart.
void setText(DispResult* result, const CString& text) {
  result->text = LPCSTR(text);
  result->hasText = !text.IsEmpty();
}

// Writing through a volatile pointer keeps the compiler from dropping the stores as dead. The
// zeroing must come before clear(), after which size() is 0 and the loop would touch nothing.
void wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

// Finds a switch as a whole word, in either letter case, after / or -. The sign must open the line
// or follow a blank, and the name must end at a blank or the end of the line: "/automation"
// matches "Automation" (10 letters, then the terminator at index 11), while "/AutomationX" and
// "my-Automation" do not.
bool hasSwitch(LPCSTR commandLine, LPCSTR name) {
  if (!commandLine) return false;
  const size_t n = strlen(name);
  for (LPCSTR p = commandLine; *p; ++p) {
    if ((*p != '/' && *p != '-') || (p != commandLine && p[-1] != ' ')) continue;
    // The character after the name is read only once all n letters have matched, so the test
    // cannot run past the terminator.
    if (strncasecmp(p + 1, name, n) == 0 && (p[1 + n] == '\0' || p[1 + n] == ' ')) return true;
  }
  return false;
}

// A program started for a client ends when the client lets its last
// object go.
void endAtLastRelease() {
  // The close is posted, not carried out here, so the release that led to it can finish before the
  // window starts to go. Without a main window there is nothing to close, and the message loop is
  // ended directly.
  if (CWnd* main = AfxGetMainWnd())
    main->PostMessage(WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

}  // namespace

const DispatchMap& oleItemsDispatchMap() {
  // Built on the first call and shared by all wrappers; the size comes from the table, so a new
  // row needs no count changed.
  static const DispatchMap map(kMembers, sizeof kMembers / sizeof kMembers[0]);
  return map;
}

// Takes over the caller's reference to the item; for null it makes an application object, whose
// count already starts at 1. The kind and property names are added to the string table once per
// process, with the first wrapper.
COleItems::COleItems(OleItem* item) : item_(item ? item : new OleItem) {
  static std::once_flag added;
  std::call_once(added, [] { platformAddStrings(kKindStrings); });
}

COleItems::~COleItems() {
  // Gives back the wrapper's own reference only. An item that is also held elsewhere, such as by a
  // call in progress, lives on until that holder releases it.
  if (item_) item_->release();
  item_ = nullptr;
}

const DispatchMap& COleItems::dispatchMap() const { return oleItemsDispatchMap(); }

namespace {
// Members report through their status and never show a message: a session
// of the user's own windows is quiet while a member works on it (the user
// is still asked about a server that stopped answering).
class QuietCall {
 public:
  // With no session or no connection nothing is quieted, and quieted_ stays false so that the
  // destructor does not end a quiet call that was never begun.
  explicit QuietCall(CClientSession* session) : session_(session) {
    CClientConnection* c = session_ ? session_->connection() : nullptr;
    if (c) {
      c->beginQuietCall();
      quieted_ = true;
      // The counter belongs to the connection and keeps its value between calls, so its value at
      // the start is kept and only a change counts as a refusal of this call.
      oversize_ = c->oversizeRefusals();
    }
  }
  // A request of the call could not be built from its arguments (nothing
  // of it was sent): the call failed on a bad argument, not at the server.
  bool refusedOversize() const {
    CClientConnection* c = quieted_ ? session_->connection() : nullptr;
    return c && c->oversizeRefusals() != oversize_;
  }
  ~QuietCall() {
    // The connection goes only with its session, which the call holds.
    CClientConnection* c = quieted_ ? session_->connection() : nullptr;
    if (c) c->endQuietCall();
  }
  QuietCall(const QuietCall&) = delete;
  QuietCall& operator=(const QuietCall&) = delete;

 private:
  // Not counted here: the session must outlive this object, which holds because invokeMember keeps
  // a reference to the item around the whole of invokeOn.
  CClientSession* session_;
  bool quieted_ = false;
  DWORD oversize_ = 0;
};
}  // namespace

int16_t COleItems::invokeMember(int index, const std::vector<DispArg>& a, DispResult* r) {
  OleItem* o = item_;
  // The constructor never leaves item_ null; only the destructor clears it. The 7 is the value of
  // kOleNoObject.
  if (!o) return index == mErrorStatus ? 7 : 0;
  // Once the program has begun to close nothing new starts: a call answers
  // as on a closing session, without touching sessions or waiting. Only
  // the object's own status and kind are still read.
  if (programClosing() && index != mErrorStatus && index != mType) {
    o->setErrorStatus(kOleClosing);
    return kOleClosing;
  }
  // The object (and the session use it holds) lives through the call.
  o->addRef();
  // Objects passed as arguments are settled too, and before invokeOn, because its check for a
  // deleted item and the members themselves must see the store's copy.
  o->settle();
  for (const DispArg& arg : a)
    if (OleItem* other = itemOf(arg.object)) other->settle();
  const int16_t status = invokeOn(o, index, a, r);
  // Must come after invokeOn has returned: its QuietCall ends the quiet state on the session's
  // connection, and this release may be the one that lets the session go.
  o->release();
  return status;
}

// Runs one member in three steps: refuse changes to an item deleted on the server, call the
// OleItem method, then correct the status if a request was too big to build. Arguments must
// already match the signature in kMembers, since they are read by position with no count check.
int16_t COleItems::invokeOn(OleItem* o, int index, const std::vector<DispArg>& a, DispResult* r) {
  QuietCall quiet(o->session());
  // The state an item has on the server (its mark, new state and lock) and
  // the changes to it are not found once it was deleted there; what a held
  // object read of it stays readable.
  switch (Member(index)) {
    // When the item is gone the call ends here with status 6 and leaves the result as the caller
    // prepared it. A new member that reads or changes server state belongs in this list.
    case mMarkSet: case mMarkClear: case mMarkStatus: case mNewStatus: case mNewClear: case mLockSet:
    case mLockRelease: case mLockStatus: case mRemove: case mDrop: case mMoveItem:
      if (o->itemGone()) {
        o->setErrorStatus(kOleNotFound);
        return o->errorStatus();
      }
      break;
    default: break;
  }
  auto s = [&](size_t i) { return a[i].text.c_str(); };
  // Flags travel in the wider number field and are cut to the 16 bits the OleItem methods take.
  auto h = [&](size_t i) { return short(a[i].number); };
  switch (Member(index)) {
    case mName: setText(r, o->name()); break;
    case mType: setText(r, o->type()); break;
    case mText: setText(r, o->text()); break;
    case mDate: setText(r, o->date()); break;
    case mTime: setText(r, o->time()); break;
    case mSectionName: setText(r, o->sectionName()); break;
    case mID: r->number = int32_t(o->id()); break;
    case mLevel: r->number = o->level(); break;
    case mBulletin: r->number = o->bulletin(); break;
    case mPersonal: r->number = o->personal(); break;
    // Reading the status does not reset it, so a client can ask repeatedly and get the last
    // member's outcome each time.
    case mErrorStatus: r->number = o->errorStatus(); break;
    case mApplication: setObject(r, o->applicationObject()); break;
    case mParent: setObject(r, o->parent()); break;
    case mCount: r->number = o->count(s(0)); break;
    case mFind: setObject(r, o->find(s(0), itemOf(a[1].object), s(2), h(3))); break;
    case mNavigate: setObject(r, o->navigate(s(0), h(1))); break;
    case mAddDorvel: {
      // addDorvel reads this copy, so it is wiped only after the call returns.
      std::string password = a[2].text;
      setObject(r, o->addDorvel(s(0), s(1), password.c_str()));
      wipe(password);
      // The caller's copy of the argument goes too.
      wipe(const_cast<std::string&>(a[2].text));
      break;
    }
    case mAddSubject: setObject(r, o->addSubject(s(0), s(1), s(2), h(3))); break;
    case mAddMessage: setObject(r, o->addMessage(s(0), s(1), h(2))); break;
    case mMarkSet: o->markSet(); break;
    case mMarkClear: o->markClear(); break;
    case mMarkStatus: r->number = o->markStatus(); break;
    case mNewStatus: r->number = o->newStatus(); break;
    case mRemove: o->remove(); break;
    case mLockSet: o->lockSet(); break;
    case mLockRelease: o->lockRelease(); break;
    case mNewClear: o->newClear(); break;
    case mSaveAs: o->saveAs(s(0)); break;
    case mDrop: o->drop(); break;
    case mAddFolder: setObject(r, o->addFolder(s(0), s(1), h(2))); break;
    case mAuthor: setObject(r, o->author()); break;
    case mGetUserByID: setObject(r, o->getUserById(a[0].number)); break;
    case mGatewaySwitchToUser: o->gatewaySwitchToUser(itemOf(a[0].object)); break;
    case mGatewaySwitchToEmail: o->gatewaySwitchToEmail(s(0)); break;
    case mAddSearch: setObject(r, o->addSearch(s(0), s(1), s(2), s(3), h(4))); break;
    case mAddSection: setObject(r, o->addSection(s(0))); break;
    case mAddDocument: setObject(r, o->addDocument(s(0), s(1), h(2))); break;
    case mAddFile: setObject(r, o->addFile(s(0), s(1))); break;
    case mAddPersonalSubject: setObject(r, o->addPersonalSubject(s(0), s(1), s(2), itemOf(a[3].object), h(4))); break;
    case mAddUser: {
      // The pointers lead into the argument strings themselves, in the order addUser expects, with
      // the password at 9 and the flags following at 10. Wiping argument 9 before the call would
      // hand addUser an empty password.
      const char* texts[10];
      for (size_t i = 0; i < 10; ++i) texts[i] = s(i);
      setObject(r, o->addUser(texts, h(10)));
      // The password argument is wiped once used.
      wipe(const_cast<std::string&>(a[9].text));
      break;
    }
    case mAddFYI: o->addFyi(s(0), itemOf(a[1].object)); break;
    case mAddList: setObject(r, o->addList(itemOf(a[0].object))); break;
    case mGrow: o->grow(itemOf(a[0].object)); break;
    case mShrink: o->shrink(itemOf(a[0].object)); break;
    case mParticipants: setObject(r, o->participants()); break;
    case mGatewayGetGroup: setObject(r, o->gatewayGetGroup()); break;
    case mFindUserByEmail: setObject(r, o->findUserByEmail(s(0))); break;
    case mGetByID: setObject(r, o->getById(a[0].number)); break;
    case mLockStatus: setObject(r, o->lockStatus()); break;
    case mProperty: setText(r, o->property(s(0))); break;
    case mPropertySet: o->propertySet(s(0), s(1)); break;
    case mMoveItem: o->moveItem(itemOf(a[0].object)); break;
    default:
      // No other index reaches here (the map holds the 52 members).
      o->setErrorStatus(kOleRefused);
      break;
  }
  // Only the two statuses that such a refusal can be mistaken for are replaced. If the counter
  // went from 3 to 4 and the member reported 4 (refused), the client gets 2 (bad argument); a
  // success or a more exact failure stays as it is.
  if (quiet.refusedOversize() && (o->errorStatus() == kOleRefused || o->errorStatus() == kOleWaitFailed))
    o->setErrorStatus(kOleBadArgument);
  return o->errorStatus();
}

BOOL startAutomationServer(std::string* error) {
  // The factory is in place before the server starts, so there is no moment when a client could
  // connect and find no class to create.
  oleRegisterFactory(&kFactory);
  return autoServerStart(error);
}

BOOL registerAutomationServer(CMultiDocTemplate* documents) {
  if (!documents) return FALSE;
  char self[PATH_MAX];
  // readlink adds no terminator, so one byte is kept back for it. If the path cannot be read, only
  // the registration is skipped and the server is still started.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    oleRegisterServer(COleItems::kProgId, COleItems::kClsid, self);
  }
  CWinApp* app = AfxGetApp();
  const LPCSTR commandLine = app ? app->m_lpCmdLine : nullptr;
  // Either switch means a client started the program. Then it ends with its last object and shows
  // no member boxes; started by the user, it stays open when clients leave and may show them. Both
  // settings are made before the server starts, so they already hold for the first call.
  const bool forAutomation = hasSwitch(commandLine, "Automation") || hasSwitch(commandLine, "Embedding");
  if (forAutomation) oleSetLastReleaseHandler(endAtLastRelease);
  setOleMembersShowBoxes(!forAutomation);
  std::string error;
  if (!startAutomationServer(&error)) {
    showMessageById(1089, 0, nullptr);
    return FALSE;
  }
  return TRUE;
}

void unregisterAutomationServer() { autoServerStop(); }
