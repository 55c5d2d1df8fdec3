// The object behind every automation wrapper: what the client looks at
// (its kind), the session it works on (one use held), the item it stands
// for (one reference held), and the status of the last member called on
// it. Members never raise an error: each sets the status and returns a
// neutral result when it fails.
#pragma once

#include "items/itemref.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

class CClientSession;
class CAutoSearchResult;
class CUser;
class CTrackEntry;
class CUserSlots;

enum OleItemKind : int {
  kOleNone = 0,
  kOleApplication = 1200,
  kOleDorvel = 1201,
  kOleSection = 1202,
  kOleFolder = 1203,
  kOleDocument = 1204,
  kOleSubject = 1205,
  kOleMessage = 1206,
  kOleFile = 1207,
  kOleUser = 1208,
  kOleGroup = 1209,
  kOlePersonal = 1210,
  kOleTrack = 1211,
  kOleFyi = 1212,
  kOleList = 1213,
  kOleSearch = 1214,
};

// ErrorStatus codes.
enum OleStatus : short {
  kOleOk = 0,
  kOleWrongKind = 1,
  kOleBadArgument = 2,
  kOleClosing = 3,
  kOleRefused = 4,
  kOleWaitFailed = 5,
  kOleNotFound = 6,
  kOleNoObject = 7,
  kOleNoResult = 8,
};

class OleItem {
 public:
  // The application object.
  OleItem();
  OleItem(int kind, OleItem* application, OleItem* owner, CClientSession* session, CItem* item);
  ~OleItem();
  OleItem(const OleItem&) = delete;
  OleItem& operator=(const OleItem&) = delete;

  void addRef() { ++refs_; }
  void release();

  int kind() const { return kind_; }
  CClientSession* session() const { return session_; }
  CItem* item() const;
  OleItem* application() const { return application_; }
  OleItem* owner() const { return owner_; }
  short errorStatus() const { return status_; }
  // Before a member runs: an object made for a post the store did not
  // file (its list was not loaded that far) takes the store's copy of the
  // item once the store holds one, so that members act on the tree.
  void settle();
  void setErrorStatus(short status) { status_ = status; }
  // The item the object stands for was removed from the session's tree
  // (deleted on the server) and no copy of it is filed there any more.
  BOOL itemGone() const;

  // --- members (the wrapper's names in lower camel case) ---
  CString name();
  CString text();
  CString type();
  CString date();
  CString time();
  CString sectionName();
  long id();
  short level();
  BOOL bulletin();
  short personal();
  OleItem* applicationObject();
  OleItem* parent();
  OleItem* addDorvel(const char* definition, const char* user, const char* password);
  short count(const char* kindName);
  OleItem* find(const char* kindName, OleItem* after, const char* text, short flags);
  OleItem* navigate(const char* path, short flags);
  OleItem* addSubject(const char* subject, const char* text, const char* attachments, short flags);
  OleItem* addMessage(const char* text, const char* attachments, short flags);
  void markSet();
  void markClear();
  short markStatus();
  short newStatus();
  void remove();
  void lockSet();
  void lockRelease();
  void newClear();
  void saveAs(const char* path);
  void drop();
  OleItem* addFolder(const char* name, const char* remarks, short flags);
  OleItem* getUserById(long userId);
  OleItem* author();
  void gatewaySwitchToUser(OleItem* user);
  void gatewaySwitchToEmail(const char* address);
  OleItem* addSearch(const char* words, const char* fromDate, const char* toDate, const char* fileName,
                     short flags);
  OleItem* addSection(const char* name);
  OleItem* addDocument(const char* path, const char* title, short flags);
  OleItem* addFile(const char* path, const char* comment);
  OleItem* addPersonalSubject(const char* subject, const char* text, const char* attachments, OleItem* participants,
                              short flags);
  // The texts in the order name, title, company, department, location,
  // phone, e-mail, FAX, remarks, password.
  OleItem* addUser(const char* const texts[10], short flags);
  void addFyi(const char* text, OleItem* recipients);
  OleItem* addList(OleItem* initial);
  void grow(OleItem* member);
  void shrink(OleItem* member);
  OleItem* participants();
  OleItem* gatewayGetGroup();
  OleItem* findUserByEmail(const char* address);
  OleItem* getById(long itemId);
  OleItem* lockStatus();
  CString property(const char* key);
  void propertySet(const char* key, const char* value);
  void moveItem(OleItem* target);

  // --- the directory of users and groups ---
  // The users of a User, Group or List object, one reference each (the
  // caller lets them go); FALSE (status 2) for any other object.
  BOOL collectUsers(OleItem* object, CPtrArray& users);
  // The first user at or after the name in directory order (with flag 1:
  // whose name begins with it), after the user of the after object.
  OleItem* findUser(const char* name, OleItem* after, short flags);
  OleItem* findGroup(const char* name, OleItem* after, short flags, int position);
  void insertListUser(CUser* user);
  void removeListUser(CUser* user);

  // --- shared operations ---
  // The kind of an existing node as an automation kind; 0 (status 8) for
  // node kinds without one.
  int kindOfNode(CItem*& node);
  BOOL nodeIsOfKind(CItem* node, int kind);
  // Whether a node kind is one the automation kind walks (Personal aside).
  static BOOL nodeKindFits(BYTE nodeKind, int kind);
  OleItem* makeChild(int kind, CItem* node);
  // The kind code of a kind name ("Dorvel" and "Document" told apart by
  // the whole word); 0 for none, status 2 for a name under two letters.
  int findKindName(const char* name);
  // Items of a kind inside this object: the first (after an item, or
  // from the start) and the next.
  CItem* firstOfKind(int kind, OleItem* after, short flags);
  // Files are looked for among a Subject's or Message's attachments.
  BOOL walksAttachments(int kind) const { return kind == kOleFile && (kind_ == kOleSubject || kind_ == kOleMessage); }
  CItem* nextOfKind(int kind, CItem* node, short flags);
  // The item of the session's tree that a search hit stands for (held in
  // placed), or the hit itself.
  CItem* placeHit(CItem* hit, CItemRef& placed);
  void nodeTexts(CItem* node, CString* title, CString* body);
  // The new item with one reference the caller lets go, or null.
  CItem* postItem(const char* subject, const char* text, const char* attachments, short flags,
                  OleItem* participants = nullptr);

 private:
  // Posts a new record and waits; the member keeps a reference of its own
  // (let go with CItem::release) whatever the post did with the record.
  BOOL submitHeld(CItem* parent, CItem* record, WORD mode, CPtrArray* users, int extra);
  // An object for a record the member holds, whose reference then goes.
  OleItem* wrapHeld(int kind, CItem* record);
  // The closing check: status 3 when the session is closing.
  BOOL closing();
  // The status of a session operation's answer: done, refused, or its item
  // gone from the tree while it waited.
  static short doneStatus(int result);
  bool markable() const;
  CItem* container(int kind);
  // A node's first child and next sibling as the walks see them: records the
  // server named only by their ids are fetched first, as the list windows do.
  void firstChild(CItemRef& out, CItem* node);
  void nextSibling(CItemRef& out, CItem* node);
  CItem* followSectionPath(CItem* parent, const CString& path, short flags);
  CItem* createSection(const CString& name, CItem* parent);
  // The name slots this object looks users up in: a Dorvel's are the
  // session's directory, a Group's and a List's their own.
  CUserSlots* slots();
  DWORD directoryId() const;
  // Fetches a slot not fetched yet of the table; TRUE when it is fetched.
  BOOL fetchSlot(CUserSlots* table, int slot, DWORD directory);
  void changeMembers(OleItem* member, bool add);
  OleItem* findTrackOrPersonal(int kind);
  CItem* trackFirst(int kind, OleItem* after, short flags);
  CItem* trackNext(int kind, CItem* node, short flags);
  // What a Track entry stands for when walking for the kind: an FYI itself,
  // another entry the item it names, placed in the session's tree (its
  // path fetched when not loaded) and held in trackTarget_; null when the
  // entry names no item of the kind.
  CItem* trackTarget(CTrackEntry* entry, int kind);
  void dropFyi(CItem* fyi);

  int kind_;
  OleItem* application_ = nullptr;
  OleItem* owner_ = nullptr;
  CClientSession* session_ = nullptr;
  CItemRef item_;
  CItemRef trackTarget_;
  short status_ = 0;
  long refs_ = 1;
  // A Search object's hits (owned).
  CAutoSearchResult* search_ = nullptr;
  // The item is a record no store files: the object's last reference
  // deletes it.
  bool ownsItem_ = false;
  // A Group's or List's name slots (owned).
  CUserSlots* slots_ = nullptr;
};

// Whether members show the few boxes they show (a file too big for its
// section, the server's word on a search that found nothing): not in a
// program started for automation, where nobody may be at the screen to
// answer them and a box would hold the call.
BOOL oleMembersShowBoxes();
void setOleMembersShowBoxes(BOOL show);

// Splits an attachment text into local paths: blanks first, then commas,
// separate them; a path in double quotes is one path whatever it holds.
void splitAttachmentPaths(const char* text, CStringArray& paths);
