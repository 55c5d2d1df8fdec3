// The object behind every automation wrapper: what the client looks at
// (its kind), the session it works on (one use held), the item it stands
// for (one reference held), and the status of the last member called on
// it. Members never raise an error: each sets the status and returns a
// neutral result when it fails.
#pragma once

#include "items/itemref.h"
#include "platform/mfc/cstring.h"

class CClientSession;
class CAutoSearchResult;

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
  CItem* item() const { return item_.get(); }
  OleItem* application() const { return application_; }
  OleItem* owner() const { return owner_; }
  short errorStatus() const { return status_; }
  void setErrorStatus(short status) { status_ = status; }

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

  // --- shared operations ---
  // The kind of an existing node as an automation kind; 0 (status 8) for
  // node kinds without one.
  int kindOfNode(CItem*& node);
  BOOL nodeIsOfKind(CItem* node, int kind);
  OleItem* makeChild(int kind, CItem* node);
  // The kind code of a kind name ("Dorvel" and "Document" told apart by
  // the whole word); 0 for none, status 2 for a name under two letters.
  int findKindName(const char* name);
  // Items of a kind inside this object: the first (after an item, or
  // from the start) and the next.
  CItem* firstOfKind(int kind, OleItem* after, short flags);
  CItem* nextOfKind(int kind, CItem* node, short flags);
  void nodeTexts(CItem* node, CString* title, CString* body);
  CItem* postItem(const char* subject, const char* text, const char* attachments, short flags);

 private:
  // The closing check: status 3 when the session is closing.
  BOOL closing();
  bool markable() const;
  CItem* container(int kind);
  CItem* followSectionPath(CItem* parent, const CString& path, short flags);

  int kind_;
  OleItem* application_ = nullptr;
  OleItem* owner_ = nullptr;
  CClientSession* session_ = nullptr;
  CItemRef item_;
  short status_ = 0;
  long refs_ = 1;
  // A Search object's hits (owned).
  CAutoSearchResult* search_ = nullptr;
};

// Splits an attachment text into local paths: blanks first, then commas,
// separate them; a path in double quotes is one path whatever it holds.
void splitAttachmentPaths(const char* text, CStringArray& paths);
