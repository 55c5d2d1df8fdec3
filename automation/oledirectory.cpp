// The automation objects that stand for users: the directory walks of a
// Dorvel, a Group and a List (the 676 two-letter name slots), the members
// that read and change a user, and the members that reach the directory,
// the Track list and the personal area.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "admin/grouplistjob.h"
#include "admin/userlist.h"
#include "automation/oleitem.h"
#include "discuss/hitlists.h"
#include "discuss/itemtransfer.h"
#include "items/fileitems.h"
#include "items/fyiitem.h"
#include "items/groupitem.h"
#include "items/node.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/base/fsname.h"
#include "platform/base/text1252.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/documentops.h"
#include "protocol/logon.h"
#include "protocol/requests.h"
#include "protocol/tracklist.h"
#include "protocol/userdirectory.h"
#include "protocol/userswitch.h"
#include "shell/flat.h"
#include "shell/strutil.h"

namespace {

// Carries out the user, group, list, Track and item-creating members of the automation objects. A
// typical member checks that the session is not closing, then the object's kind and arguments,
// then asks the server; it leaves its outcome in status_ and returns an object, a text or nothing.
// Users are found through slot tables: a Dorvel normally uses the connection's shared one, groups
// and lists have their own, and the lookups and list changes work on these. Waiting for the server
// lets other calls run, so the closing state, the connection and shared lists are looked at again
// after a wait.
constexpr short kFindExact = 1, kFindNoCase = 4, kFindPosition = 8, kFindLast = 16;
// Travels as a BYTE in the directory request, so it must not go above 255.
constexpr int kSlotRows = 60;
constexpr DWORD kGatewayGroup = 23;
constexpr WORD kMailGateway = 0x4000;
constexpr int kNameStyle = 9;
// What storeUserRecord returns when nothing could be sent. It only has to differ from 0, since
// propertySet treats anything but 0 as a refusal.
constexpr BYTE kNotStored = 255;

// An object without a session still gets a collator, one made on first use and shared from then
// on, so the name code needs no case for a missing one.
const Collator& collatorOf(CClientSession* session) {
  static const Collator own;
  return session ? session->collator() : own;
}

// The two names compared after both were normalised; length -1 compares
// them whole, anything else only as far as the first one goes.
int compareNormalised(const CString& first, const CString& second, int length, const Collator& collator) {
  // With length 0, "Smi" against "Smith" compares three characters and gives equal; with -1 the
  // two differ. The limit is the length of the first name after it was normalised, so the order of
  // the arguments matters.
  CString a = first, b = second;
  normaliseNameList(collator, a);
  normaliseNameList(collator, b);
  return collator.compareNames(a, b, length == -1 ? 0xFFFFFFFFu : DWORD(a.GetLength()));
}

CString displayName(CUser* user) { return user->displayName(kNameStyle); }

CString upper(const CString& s) {
  CString out = s;
  out.MakeUpper();
  return out;
}

// Only the candidate is put in upper case here: the caller must have done the same to wanted, as
// findGroup does. Without kFindExact a part is enough, so "min" finds "Administrators".
bool nameMatches(CString candidate, const CString& wanted, short flags) {
  if (flags & kFindNoCase) candidate = upper(candidate);
  return (flags & kFindExact) ? candidate == wanted : candidate.Find(wanted) >= 0;
}

// Property keys: their string ids, and their texts when the table has none.
enum : UINT {
  // The order must stay that of kPropertyTexts, because propertyText subtracts kPropName to get
  // the index: kPropFax is 1257, which gives index 7 and "FAX". kPropHome has to remain the last
  // one, since the key searches in property and propertySet end with it.
  kPropName = 1250, kPropTitle, kPropCompany, kPropDepartment, kPropLocation, kPropPhone, kPropEmail, kPropFax,
  kPropRemarks, kPropFirst, kPropLast, kPropMiddle, kPropToGateway, kPropAtGateway, kPropBlob, kPropAdministrator,
  kPropOutside, kPropGateway, kPropForwarding, kPropHome,
};
const char* const kPropertyTexts[] = {"Name",      "Title",       "Company",     "Department", "Location",
                                      "Phone",     "Email",       "FAX",         "Remarks",    "First Name",
                                      "Last Name", "Middle Name", "To Gateway",  "At Gateway", "Blob",
                                      "Administrator", "Outside User", "Gateway", "Forwarding", "Home"};

// A text from the string table goes before the built-in one, so a script's keys are compared with
// the table's wording where it has any. The id must lie between kPropName and kPropHome, or the
// index leaves the array.
CString propertyText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.IsEmpty() ? CString(kPropertyTexts[id - kPropName]) : text;
}

// property answers with this word and propertySet compares a value with it, so what a script reads
// can be written back.
CString yesNo(bool yes) {
  CString text;
  text.LoadString(yes ? 97 : 98);
  if (text.IsEmpty()) text = yes ? "Yes" : "No";
  return text;
}

// The text fields of a user record by property key.
CString* userField(CUser* user, UINT key) {
  // The email address is kept in phone2. Keys that are not plain text fields give nullptr, and
  // property and propertySet use the result without a test: a new key of that sort needs a case of
  // its own in both before it gets here.
  switch (key) {
    case kPropTitle: return &user->title;
    case kPropCompany: return &user->company;
    case kPropDepartment: return &user->department;
    case kPropLocation: return &user->location;
    case kPropPhone: return &user->phone;
    case kPropEmail: return &user->phone2;
    case kPropFax: return &user->fax;
    case kPropRemarks: return &user->comments;
    case kPropFirst: return &user->name.first;
    case kPropLast: return &user->name.last;
    case kPropMiddle: return &user->name.middle;
    default: return nullptr;
  }
}

// The move job of automation: it reports its status to the waiting member
// (through a cell that outlives either side) and shows no message.
class CAutoMoveJob : public CMoveItemJob {
 public:
  CAutoMoveJob(CClientConnection* connection, CItem* item, CItem* target, std::shared_ptr<BYTE> status)
      : CMoveItemJob(connection, item, target), status_(std::move(status)) {}

 protected:
  void onStatus(BYTE status) override {
    *status_ = status;
    // The base class hears only of success; a refusal stops in the cell, where moveItem reads it.
    if (status == 0) CMoveItemJob::onStatus(status);
  }

 private:
  std::shared_ptr<BYTE> status_;
};

// What a change of a user record may touch.
struct UserFields {
  CUserName name;
  CString title, company, department, location, phone, phone2, fax, comments;
  BOOL option08, option40;

  // The braces fill the members in the order they are declared, so a new field goes to the same
  // place here and into putInto as well. A field left out of either is neither put back after a
  // refusal nor carried into the change.
  static UserFields of(const CUser& u) {
    return {u.name, u.title, u.company, u.department, u.location, u.phone, u.phone2, u.fax, u.comments,
            u.option08, u.option40};
  }
  void putInto(CUser& u) const {
    u.name = name;
    u.title = title;
    u.company = company;
    u.department = department;
    u.location = location;
    u.phone = phone;
    u.phone2 = phone2;
    u.fax = fax;
    u.comments = comments;
    u.option08 = option08;
    u.option40 = option40;
  }
};

// Sends the user record as changed (request 71) and waits for the server's
// answer. The record keeps what the server holds until the server has
// taken the change: a refused change is reported, and never shown as the
// user's value, not even while the answer is awaited.
BYTE storeUserRecord(CClientSession* session, CUser* user, const UserFields& changed) {
  CClientConnection* connection = session->connection();
  if (!connection) return kNotStored;
  BYTE status = kStatusPending;
  const UserFields held = UserFields::of(*user);
  // The record shows the new values only while the job is being built. The old ones are back
  // before the send and the wait, during which other calls may read the record.
  changed.putInto(*user);
  CRecordUpdateJob* job = connection->newRecordUpdate(user, &status);
  held.putInto(*user);
  // Kept so that the job can be looked up again by number after the wait.
  const WORD jobId = job->jobId();
  if (!job->send()) return kNotStored;
  session->waitForJob(job, &status);
  // Still pending means that the wait ended without an answer. The job was given the address of
  // the local status, so it has to be cancelled before this function returns.
  if (status == kStatusPending && session->connection())
    session->cancelJobIfPending(session->connection()->findJobLocked(jobId), jobId);
  // Any other value, a status still pending included, leaves the record with what the server is
  // known to hold.
  if (status == 0) changed.putInto(*user);
  return status;
}

}  // namespace

// --- the name slots ---------------------------------------------------------------------

DWORD OleItem::directoryId() const {
  if (kind_ == kOleGroup && item()) return item()->getId();
  return CUserDirectory::kEveryone;
}

// Which table a Dorvel gets depends on what the shared directory holds at the moment, so two calls
// can give different tables. Callers that wait in between ask again instead of keeping the
// pointer, as the loops in findUser and collectUsers do.
CUserSlots* OleItem::slots() {
  if (kind_ == kOleGroup || kind_ == kOleList) return slots_;
  if (kind_ != kOleDorvel || !session_ || !session_->connection()) return nullptr;
  CUserDirectory& shared = session_->connection()->userDirectory();
  if (shared.directoryId == CUserDirectory::kEveryone) return &shared.slots;
  // The pickers show a group's names just now: a table of this object's own.
  if (!slots_) slots_ = new CUserSlots;
  return slots_;
}

BOOL OleItem::fetchSlot(CUserSlots* table, int slot, DWORD directory) {
  // A slot that was fetched before costs no request, and a missing table gives FALSE.
  if (!table || table->isFetched(slot)) return table != nullptr;
  CClientConnection* connection = session_ ? session_->connection() : nullptr;
  if (!connection || session_->isClosing()) return FALSE;
  auto* job = new CGetUsersJob(connection, WORD(slot), nullptr, CGetUsersJob::kForward, BYTE(kSlotRows), directory,
                               table);
  // Kept, so that the job is still there when the wait returns; in exchange it is deleted here.
  // The other jobs made with setKeep below follow the same rule.
  job->setKeep();
  if (!job->failed()) job->waitFor();
  delete job;
  // The wait let other calls run: the session may be closing.
  if (session_->isClosing()) return FALSE;
  // The table is asked and not the job, so a fetch that failed or was given up gives FALSE as
  // well.
  return table->isFetched(slot);
}

// Every user put into the array carries a reference that the caller has to release, as
// changeMembers and addFyi do. A group's missing slots are fetched on the way, while a list gives
// just what it holds.
BOOL OleItem::collectUsers(OleItem* object, CPtrArray& users) {
  if (!object || (object->kind() != kOleUser && object->kind() != kOleGroup && object->kind() != kOleList)) {
    status_ = kOleBadArgument;
    return FALSE;
  }
  if (object->kind() == kOleUser) {
    if (CItem* user = object->item()) {
      CItem::addRef(user);
      users.Add(user);
    }
    return TRUE;
  }
  for (int slot = 0; slot < CUserSlots::kSlots; ++slot) {
    CUserSlots* table = object->slots();
    if (!table) break;
    if (object->kind() == kOleGroup && !table->isFetched(slot)) {
      // A slot that does not arrive is passed over and the walk goes on with the next one; only a
      // closing session ends it.
      if (!object->fetchSlot(table, slot, object->directoryId())) {
        if (object->closing()) break;
        continue;
      }
      // The fetch filled the slots that follow too: they are taken in turn.
    }
    if (!table->isFetched(slot) || table->isEmpty(slot)) continue;
    for (CUser* user : table->users(slot)) {
      CItem::addRef(user);
      users.Add(user);
    }
  }
  return TRUE;
}

// Takes the first user at or behind the wanted name in directory order, starting in that name's
// slot and going on through the later ones. Without kFindExact the next name in order is a good
// answer even if it does not match; with it, the name found must begin with the wanted one.
OleItem* OleItem::findUser(const char* nameArg, OleItem* after, short flags) {
  if (kind_ != kOleDorvel && kind_ != kOleGroup && kind_ != kOleList) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  const Collator& collator = collatorOf(session_);
  const CString name = nameArg ? nameArg : "";
  CString key = name;
  int slot = collator.nameSlot(name);
  DWORD afterId = 0;
  if (after) {
    auto* afterUser = after->kind() == kOleUser ? dynamic_cast<CUser*>(after->item()) : nullptr;
    if (!afterUser) {
      status_ = kOleBadArgument;
      return nullptr;
    }
    const CString afterName = displayName(afterUser);
    // Compared only as far as the wanted name goes. Below 0 the walk is already past every name
    // that could match, so an exact search ends here; at 0 or below it goes on right behind the
    // after user; above 0 the wanted name is still to come and after plays no part.
    const int c = compareNormalised(name, afterName, 0, collator);
    if (c < 0 && (flags & kFindExact)) {
      status_ = kOleNotFound;
      return nullptr;
    }
    if (c <= 0) {
      key = afterName;
      slot = collator.nameSlot(afterUser->name.last);
      afterId = afterUser->getId();
    }
  }
  // insertListUser files a user whose name has no slot under 0 too, so the search has to begin
  // there to find it.
  if (!CUserSlots::inRange(slot)) slot = 0;
  // A list's slots are filled by insertListUser and not from the server, so there is nothing to
  // fetch for it.
  const bool fetches = kind_ != kOleList;
  CUserSlots* table = slots();
  if (!table || (fetches && !fetchSlot(table, slot, directoryId()))) {
    if (!closing()) status_ = kOleNoResult;
    return nullptr;
  }
  CUser* candidate = nullptr;
  if (!table->isEmpty(slot) && table->isFetched(slot)) {
    const auto& users = table->users(slot);
    size_t i = 0;
    while (i < users.size() && compareNormalised(key, displayName(users[i]), 0, collator) > 0) ++i;
    // The after user is looked for by id, because several users can have the same name: with two
    // entries "Smith, Ann" the search goes on from the first to the second instead of giving the
    // first again. If the user is no longer in the slot, the place found by name stands.
    if (afterId) {
      size_t at = i;
      while (at < users.size() && users[at]->getId() != afterId) ++at;
      if (at < users.size()) i = at + 1;
    }
    if (i < users.size()) candidate = users[i];
  }
  // Reached when the starting slot had nobody left; the first user of the next filled slot follows
  // in order. The table is asked for in each round because a fetch waits, and the shared directory
  // may show other names afterwards.
  for (int next = slot + 1; !candidate && next < CUserSlots::kSlots; ++next) {
    table = slots();
    if (!table || (fetches && !fetchSlot(table, next, directoryId()))) {
      if (!closing()) status_ = kOleNoResult;
      return nullptr;
    }
    if (table->isFetched(next) && !table->isEmpty(next) && !table->users(next).empty())
      candidate = table->users(next).front();
  }
  // Even an exact search compares no further than the wanted name goes: "Smi" accepts "Smith" and
  // refuses "Snow".
  if (!candidate || ((flags & kFindExact) && compareNormalised(name, displayName(candidate), 0, collator) != 0)) {
    status_ = kOleNotFound;
    return nullptr;
  }
  return makeChild(kOleUser, candidate);
}

OleItem* OleItem::findGroup(const char* nameArg, OleItem* after, short flags, int position) {
  if (kind_ != kOleDorvel || !session_) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  CClientConnection* connection = session_->connection();
  if (!connection) {
    status_ = kOleNoResult;
    return nullptr;
  }
  // The groups are asked for once and then kept on the connection for all its objects; an empty
  // list means that this has not happened yet.
  if (connection->userDirectory().groups.GetSize() == 0) {
    CPtrArray arrived;
    auto* job = new CGroupListJob(connection, CUserDirectory::kEveryone, &arrived);
    job->setKeep();
    const BOOL ok = !job->failed() && job->waitFor();
    delete job;
    connection = session_->isClosing() ? nullptr : session_->connection();
    // Another call may have filled the list during the wait. Then the list that is there is used
    // and the groups that arrived here are released; otherwise their references pass to the shared
    // list.
    if (!ok || !connection || arrived.GetSize() == 0 || connection->userDirectory().groups.GetSize() != 0) {
      for (INT_PTR i = 0; i < arrived.GetSize(); ++i) CItem::release(static_cast<CItem*>(arrived.GetAt(i)));
      if (closing()) return nullptr;
      if (!connection || connection->userDirectory().groups.GetSize() == 0) {
        status_ = kOleNoResult;
        return nullptr;
      }
    } else {
      // Goes to index 0, ahead of the groups the server sent. The searches below begin at 1 for
      // this reason and do not return it.
      auto* everyone = new CGroupItem;
      CItem::addRef(everyone);
      everyone->setId(CUserDirectory::kEveryone);
      everyone->name = "Everyone";
      CPtrArray& groups = connection->userDirectory().groups;
      groups.Add(everyone);
      for (INT_PTR i = 0; i < arrived.GetSize(); ++i) groups.Add(arrived.GetAt(i));
    }
  }
  const CPtrArray& groups = connection->userDirectory().groups;
  INT_PTR start = 1;
  if (after) {
    if (after->kind() != kOleGroup || !after->item()) {
      status_ = kOleBadArgument;
      return nullptr;
    }
    for (INT_PTR i = 1; i < groups.GetSize(); ++i)
      if (static_cast<CGroupItem*>(groups.GetAt(i))->getId() == after->item()->getId()) start = i + 1;
  }
  CString wanted = nameArg ? nameArg : "";
  if (flags & kFindNoCase) wanted = upper(wanted);
  CGroupItem* found = nullptr;
  if (flags & kFindPosition) {
    // Positions count from 1 behind the after group: with that group at index 3, start is 4 and
    // position 2 gives index 5. Zero and negative positions count as 1.
    const INT_PTR at = start + (position > 1 ? position - 1 : 0);
    if (at < groups.GetSize()) found = static_cast<CGroupItem*>(groups.GetAt(at));
  } else if (flags & kFindLast) {
    if (start < groups.GetSize()) found = static_cast<CGroupItem*>(groups.GetAt(groups.GetSize() - 1));
  } else {
    for (INT_PTR i = start; i < groups.GetSize() && !found; ++i) {
      auto* g = static_cast<CGroupItem*>(groups.GetAt(i));
      if (nameMatches(g->name, wanted, flags)) found = g;
    }
  }
  if (!found) {
    status_ = kOleNotFound;
    return nullptr;
  }
  // The Group object's own record: its table of names goes with it.
  auto* group = new CGroupItem;
  group->setId(found->getId());
  group->name = found->name;
  group->description = found->description;
  return makeChild(kOleGroup, group);
}

void OleItem::insertListUser(CUser* user) {
  if (kind_ != kOleList || !slots_ || !user) return;
  const Collator& collator = collatorOf(session_);
  int slot = collator.nameSlot(user->name.last);
  if (!CUserSlots::inRange(slot)) slot = 0;
  // Users can be added only to a slot that counts as fetched; otherwise the list stays as it is
  // and the status says so.
  if (!slots_->isFetched(slot)) {
    status_ = kOleNoObject;
    return;
  }
  std::vector<CUser*>& users = slots_->fill(slot);
  const CString name = displayName(user);
  // The slot is kept sorted by the whole display name. findUser depends on this, since it stops at
  // the first entry that is not before its key.
  size_t at = 0;
  while (at < users.size() && compareNormalised(displayName(users[at]), name, -1, collator) < 0) ++at;
  // The same user twice stays one entry, wherever the names put it.
  for (CUser* u : users)
    if (u->getId() == user->getId()) return;
  // The table holds a reference of its own, which removeListUser gives back.
  CItem::addRef(user);
  users.insert(users.begin() + std::ptrdiff_t(at), user);
}

void OleItem::removeListUser(CUser* user) {
  if (kind_ != kOleList || !slots_ || !user) return;
  int slot = collatorOf(session_).nameSlot(user->name.last);
  if (!CUserSlots::inRange(slot) || !slots_->isFetched(slot) || slots_->isEmpty(slot)) return;
  std::vector<CUser*>& users = slots_->fill(slot);
  for (size_t i = 0; i < users.size(); ++i) {
    // Matched by id and not by pointer, because the same user may have come from another table as
    // a different record.
    if (users[i]->getId() != user->getId()) continue;
    CUser* gone = users[i];
    users.erase(users.begin() + std::ptrdiff_t(i));
    CItem::release(gone);
    break;
  }
  // findUser and collectUsers pass over slots marked empty.
  if (users.empty()) slots_->markEmpty(slot);
}

// --- lists ------------------------------------------------------------------------------

OleItem* OleItem::addList(OleItem* initial) {
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  OleItem* list = makeChild(kOleList, nullptr);
  // An initial object of the wrong kind still gives a list, an empty one, and the bad argument
  // shows in the new list's status rather than in this object's.
  if (list && initial) list->grow(initial);
  return list;
}

void OleItem::changeMembers(OleItem* member, bool add) {
  if (closing()) return;
  if (kind_ != kOleList) {
    status_ = kOleWrongKind;
    return;
  }
  if (!member || (member->kind() != kOleUser && member->kind() != kOleList && member->kind() != kOleGroup)) {
    status_ = kOleBadArgument;
    return;
  }
  // Set before the loop, because insertListUser may still put a failure there.
  status_ = kOleOk;
  CPtrArray users;
  if (member == this) {
    // Growing a list by itself changes nothing; shrinking it empties it.
    if (add) return;
  }
  // The users are collected first, each with a reference, so the table can shrink under the loop
  // when a list is taken out of itself.
  member->collectUsers(member, users);
  for (INT_PTR i = 0; i < users.GetSize(); ++i) {
    auto* user = static_cast<CUser*>(users.GetAt(i));
    if (add)
      insertListUser(user);
    else
      removeListUser(user);
    CItem::release(user);
  }
}

void OleItem::grow(OleItem* member) { changeMembers(member, true); }

void OleItem::shrink(OleItem* member) { changeMembers(member, false); }

OleItem* OleItem::participants() {
  if (closing()) return nullptr;
  if (kind_ != kOleSubject || !item() || !item()->hasParticipants()) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  auto* subject = dynamic_cast<CParticipantSubjectItem*>(item());
  if (!subject || !session_->fetchItem(subject, 2)) {
    status_ = kOleNoResult;
    return nullptr;
  }
  CItemRef hold(subject);
  // The ids are copied because each fetch below waits, and the subject's own array may change
  // meanwhile.
  std::vector<DWORD> ids;
  for (INT_PTR i = 0; i < subject->participants.GetSize(); ++i) ids.push_back(subject->participants[i]);
  OleItem* list = makeChild(kOleList, nullptr);
  if (!list) return nullptr;
  for (size_t i = 0; i < ids.size() && !session_->isClosing(); ++i) {
    auto* user = new CUser;
    user->setId(ids[i]);
    CItem::addRef(user);
    // A participant whose record does not arrive is left out and the rest still make the list.
    // insertListUser takes its own reference, so the one taken here is released in either case.
    if (session_->fetchItem(user, 3)) list->insertListUser(user);
    CItem::release(user);
  }
  return list;
}

// --- users ------------------------------------------------------------------------------

OleItem* OleItem::gatewayGetGroup() {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  CUser* me = session_->currentUser();
  auto* group = new CGroupItem;
  // A mail gateway's group has the id that follows its user's, so user 40 asks for group 41. Any
  // other user gets the fixed group.
  group->setId(me && (me->flagsWord & kMailGateway) ? me->getId() + 1 : kGatewayGroup);
  CItem::addRef(group);
  // The id was computed and not given by the server, so the kind of what came back is checked too.
  if (!session_->fetchItem(group, 3) || group->getKind() != kKindGroup) {
    CItem::release(group);
    if (!closing()) status_ = kOleRefused;
    return nullptr;
  }
  OleItem* child = makeChild(kOleGroup, group);
  CItem::release(group);
  return child;
}

OleItem* OleItem::findUserByEmail(const char* address) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  CClientConnection* connection = session_->connection();
  if (!connection) {
    status_ = kOleRefused;
    return nullptr;
  }
  // Flag 0: a lookup, not a switch.
  auto* job = new FindByEmailJob(connection, CString(address ? address : ""), 0);
  job->setKeep();
  const int ok = job->send() ? job->waitFor() : 0;
  // The result and the id have to be read before the job is deleted.
  const BYTE result = job->getResult();
  const DWORD id = job->getUserId();
  delete job;
  if (closing()) return nullptr;
  if (!ok) {
    status_ = kOleRefused;
    return nullptr;
  }
  switch (result) {
    case 0: break;
    case 103: status_ = kOleNotFound; return nullptr;
    case 118:
    case 123: status_ = kOleNoResult; return nullptr;
    default: status_ = kOleRefused; return nullptr;
  }
  auto* user = new CUser;
  user->setId(id);
  CItem::addRef(user);
  if (!session_->fetchItem(user, 3)) {
    CItem::release(user);
    if (!closing()) status_ = kOleRefused;
    return nullptr;
  }
  OleItem* child = makeChild(kOleUser, user);
  CItem::release(user);
  return child;
}

OleItem* OleItem::addUser(const char* const texts[10], short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  auto* user = new CUser;
  CItem::addRef(user);
  // texts[0] is the full name as one text, and parse splits it into the parts whose last name
  // later decides the slot.
  user->name.parse(CString(texts[0]));
  CString* fields[] = {&user->title, &user->company, &user->department, &user->location,
                       &user->phone, &user->phone2,  &user->fax,        &user->comments};
  // texts[1] to texts[8] go into these fields in order, title first and comments last; texts[9] is
  // the password. A field added to the array would move the password's place and the caller's
  // layout.
  for (int i = 0; i < 8; ++i) *fields[i] = texts[i + 1];
  user->password = texts[9];
  // Bits 1, 2 and 8 of flags set what property reports as Administrator, Outside User and Gateway;
  // bit 4 is not looked at.
  user->option08 = (flags & 1) != 0;
  user->option40 = (flags & 2) != 0;
  if (flags & 8) user->flagsWord |= kMailGateway;
  // The post takes a reference of its own.
  CItem::addRef(user);
  const int ok = session_->submitItem(nullptr, user, 0, nullptr, TRUE, 3);
  // Done before the result is looked at, so that a refused user passes through it too.
  wipeString(user->password);
  // A post that reports success but leaves the id at 0 counts as refused, since without an id the
  // user cannot be addressed later.
  if (!ok || user->getId() == 0) {
    CItem::release(user);
    if (!closing()) status_ = kOleRefused;
    return nullptr;
  }
  // The directory reads the new user's slot again.
  if (CClientConnection* connection = session_->connection()) {
    const int slot = session_->collator().nameSlot(user->name.last);
    if (CUserSlots::inRange(slot) && connection->userDirectory().directoryId == CUserDirectory::kEveryone)
      connection->userDirectory().slots.forget(slot);
  }
  OleItem* child = makeChild(kOleUser, user);
  CItem::release(user);
  return child;
}

CString OleItem::property(const char* keyArg) {
  if (closing()) return CString();
  status_ = kOleOk;
  auto* user = kind_ == kOleUser ? dynamic_cast<CUser*>(item()) : nullptr;
  if (!user) {
    status_ = kOleWrongKind;
    return CString();
  }
  CItemRef hold(user);
  if (!session_->fetchItem(user, 2)) {
    if (!closing()) status_ = kOleRefused;
    return CString();
  }
  CUser* me = session_->currentUser();
  // A signed-on user who is marked as outside may read only the names of others. The name keys are
  // answered before this is tested; the remaining known keys give an empty text with the status
  // still kOleOk.
  const bool restricted = me && me->option40 && me->getId() != user->getId();
  const CString key = keyArg ? keyArg : "";
  if (key.GetLength() < 2) {
    status_ = kOleBadArgument;
    return CString();
  }
  // The first two characters decide, without regard to case: "ph" is Phone, "fi" First Name, "fo"
  // Forwarding. The built-in texts all differ in these two, and a new one has to as well, because
  // the first match in enum order wins.
  UINT found = 0;
  for (UINT id = kPropName; id <= kPropHome && !found; ++id)
    if (compareNoCase1252(key, 2, propertyText(id), 2) == 0) found = id;
  switch (found) {
    case 0: status_ = kOleBadArgument; return CString();
    case kPropName: return user->displayName(kNameStyle);
    case kPropFirst:
    case kPropLast:
    case kPropMiddle: return *userField(user, found);
    default: break;
  }
  if (restricted) return CString();
  switch (found) {
    case kPropToGateway:
    case kPropAtGateway: {
      CGatewayAddress record;
      if (!user->fetchRecord(session_, record)) {
        if (!closing()) status_ = kOleRefused;
        return CString();
      }
      if (found == kPropToGateway) return record.address;
      CString number;
      number.Format("%lu", static_cast<unsigned long>(record.gatewayId));
      return number;
    }
    case kPropBlob: {
      // This key is compared in its whole length, because a number follows it directly and two
      // letters would not show where that begins.
      const CString blob = propertyText(kPropBlob);
      if (key.GetLength() < blob.GetLength() ||
          session_->collator().compareNames(key.Left(blob.GetLength()), blob) != 0) {
        status_ = kOleBadArgument;
        return CString();
      }
      // "Blob12" reads record 12, and plain "Blob" reads record 0, since atoi finds no digits.
      const int n = atoi(LPCSTR(key) + blob.GetLength());
      CFlat block;
      CClientConnection* connection = session_->connection();
      if (!connection || !connection->fetchRecord(user->getId(), n, block)) {
        if (!closing()) status_ = kOleRefused;
        return CString();
      }
      CString value;
      block.getString(value);
      return value;
    }
    case kPropAdministrator: return yesNo(user->option08);
    case kPropOutside: return yesNo(user->option40);
    case kPropGateway: return yesNo((user->flagsWord & kMailGateway) != 0);
    case kPropForwarding: return yesNo((user->flagsWord & CUser::kForwardsMail) != 0);
    case kPropHome: return yesNo(!user->isReplicated());
    default: return *userField(user, found);
  }
}

void OleItem::propertySet(const char* keyArg, const char* valueArg) {
  if (closing()) return;
  status_ = kOleOk;
  auto* user = kind_ == kOleUser ? dynamic_cast<CUser*>(item()) : nullptr;
  if (!user) {
    status_ = kOleWrongKind;
    return;
  }
  CItemRef hold(user);
  if (!session_->fetchItem(user, 2)) {
    if (!closing()) status_ = kOleRefused;
    return;
  }
  const CString key = keyArg ? keyArg : "";
  const CString value = valueArg ? valueArg : "";
  const CString yes = yesNo(true);
  // Anything that does not begin with the first two letters of the word for yes means no: with the
  // built-in texts "yes" and "YE" set an option, while "y", "1" and an empty value clear it.
  const bool isYes = value.GetLength() >= 2 && compareNoCase1252(value, 2, yes, 2) == 0;
  if (key.GetLength() < 2) {
    status_ = kOleBadArgument;
    return;
  }
  UINT found = 0;
  for (UINT id = kPropName; id <= kPropHome && !found; ++id)
    if (compareNoCase1252(key, 2, propertyText(id), 2) == 0) found = id;
  // These two can be read through property but not set.
  if (!found || found == kPropGateway || found == kPropHome) {
    status_ = kOleBadArgument;
    return;
  }
  CClientConnection* connection = session_->connection();
  if (!connection) {
    status_ = kOleClosing;
    return;
  }
  // Gateway address, blob and forwarding go out in requests of their own and set this. The other
  // keys change the user record and go on to storeUserRecord at the end.
  bool sent = false;
  // Taken before the switch, since the Name and Last Name keys overwrite it, and the old slot
  // could not be worked out afterwards.
  const CString previousLast = user->name.last;
  // The change is made on the record only to be sent; the record is as the
  // server holds it until the server takes the change.
  const UserFields held = UserFields::of(*user);
  switch (found) {
    case kPropName: user->name.parse(value); break;
    case kPropToGateway:
    case kPropAtGateway: {
      CGatewayAddress record;
      user->fetchRecord(session_, record);
      if (closing()) return;
      if (found == kPropToGateway)
        record.address = value;
      else
        record.gatewayId = DWORD(strtoul(value, nullptr, 10));
      if (!user->sendRecord(session_, record)) {
        if (!closing()) status_ = kOleRefused;
        return;
      }
      sent = true;
      break;
    }
    case kPropBlob: {
      const CString blob = propertyText(kPropBlob);
      if (key.GetLength() < blob.GetLength() ||
          session_->collator().compareNames(key.Left(blob.GetLength()), blob) != 0) {
        status_ = kOleBadArgument;
        return;
      }
      CFlat block;
      block.putString(value);
      if (!connection->sendRecord(user->getId(), atoi(LPCSTR(key) + blob.GetLength()), block)) {
        if (!closing()) status_ = kOleRefused;
        return;
      }
      sent = true;
      break;
    }
    case kPropForwarding:
      if (!connection->requestItemValue(user, isYes ? 1 : 0, 0)) {
        if (!closing()) status_ = kOleRefused;
        return;
      }
      sent = true;
      break;
    case kPropAdministrator: user->option08 = isYes; break;
    case kPropOutside: user->option40 = isYes; break;
    default: *userField(user, found) = value; break;
  }
  if (sent || status_ != kOleOk) return;
  // The edited values are lifted off and the record is put back at once. storeUserRecord takes the
  // values it finds there as the server's, so calling it with the edited record would make a
  // refused change stay.
  const UserFields changed = UserFields::of(*user);
  held.putInto(*user);
  // A changed name moves the user to another place of the directory: the
  // places of the old and the new name are asked for again, once stored.
  if (storeUserRecord(session_, user, changed) != 0) {
    if (!closing()) status_ = kOleRefused;
    return;
  }
  if (closing() || !session_->connection()) return;
  if (previousLast != user->name.last) {
    for (CUserSlots* table : {&session_->connection()->userDirectory().slots, slots_}) {
      if (!table) continue;
      table->forget(session_->collator().nameSlot(previousLast));
      table->forget(session_->collator().nameSlot(user->name.last));
    }
  }
}

// --- lookups ----------------------------------------------------------------------------

OleItem* OleItem::getById(long itemId) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  // An item the session does not hold yet is found through its path.
  CItemRef node(session_->findLoadedItem(DWORD(itemId)));
  if (node.isNull()) {
    CResolveList resolver(session_);
    node.assignPtr(resolver.resolveItemId(DWORD(itemId)));
  }
  // Resolving waits for the server, so a closing session is told apart here from an item that does
  // not exist.
  if (closing()) return nullptr;
  if (node.isNull()) {
    status_ = kOleNotFound;
    return nullptr;
  }
  status_ = kOleOk;
  CItem* found = node.get();
  const int kind = kindOfNode(found);
  return kind ? makeChild(kind, found) : nullptr;
}

OleItem* OleItem::lockStatus() {
  if (closing()) return nullptr;
  auto* doc = kind_ == kOleDocument ? dynamic_cast<CDocumentItem*>(item()) : nullptr;
  if (!doc || !doc->lockHolder()) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  status_ = kOleOk;
  // The object gets a copy of the holder's record, so it does not depend on the document staying
  // locked.
  return makeChild(kOleUser, new CUser(*doc->lockHolder()));
}

// --- the Track list and the personal area ----------------------------------------------------

OleItem* OleItem::findTrackOrPersonal(int kind) {
  if (kind_ == kOleApplication || !session_) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  status_ = kOleOk;
  if (kind == kOlePersonal) {
    CClientConnection* connection = session_->connection();
    CItem* personal = connection ? connection->specialRecord() : nullptr;
    if (!personal) {
      status_ = kOleNotFound;
      return nullptr;
    }
    return makeChild(kOlePersonal, personal);
  }
  return makeChild(kOleTrack, session_->waitFor(session_->rootLink()));
}

namespace {

// Whether the Track entry stands for the node: an FYI as itself, another
// entry by the id of the item it names.
bool entryStandsFor(CTrackEntry* entry, CItem* node) {
  // A null node matches nothing, because the entry itself is not null.
  if (!node || entry == node) return entry == node;
  if (entry->getKind() == kKindFyi) return false;
  const DWORD id = entry->referencedId();
  // Id 0 names nothing; without this test an entry that refers to no item would match a node that
  // has no id yet.
  return id != 0 && id == node->getId();
}

}  // namespace

CItem* OleItem::trackTarget(CTrackEntry* entry, int kind) {
  if (entry->getKind() == kKindFyi) return entry;
  DWORD id = 0;
  BYTE targetKind = 0;
  DWORD extra = 0;
  entry->getReference(id, targetKind, extra);
  // The entry itself says what kind of item it names, so one of the wrong kind is dropped before
  // it costs a request to the server.
  if (!id || entry->isWebMark() || !nodeKindFits(targetKind, kind)) return nullptr;
  // The member keeps hold of the item found, so the returned pointer can be relied on only until
  // the next call on the same object replaces it.
  trackTarget_.assignPtr(session_->findLoadedItem(id));
  if (trackTarget_.isNull()) {
    // A mark of an item the session has not opened: its path comes from
    // the server.
    CResolveList resolver(session_);
    trackTarget_.assignPtr(resolver.resolveItem(entry));
  }
  return trackTarget_.get();
}

CItem* OleItem::trackNext(int kind, CItem* node, short flags) {
  CTrackList* list = session_ ? CTrackList::find(session_) : nullptr;
  if (!list) return nullptr;
  // Newest first: from the node's entry towards the first one.
  int i = list->getIdCount() - 1;
  if (node) {
    while (i >= 0 && !entryStandsFor(list->getIdAt(i), node)) --i;
    // Steps past the node's own entry. If the node was not found, i goes from -1 to -2 and the
    // loop below does not run.
    --i;
  }
  for (; i >= 0; --i) {
    CItem* candidate = trackTarget(list->getIdAt(i), kind);
    // Looking an item up waits for the server, meanwhile the list may change.
    if (closing()) return nullptr;
    list = CTrackList::find(session_);
    // If the list has shrunk so far that i lies behind its end, the search stops instead of
    // reading an entry that is gone.
    if (!list || i >= list->getIdCount()) return nullptr;
    // trackTarget gives null for entries that do not fit, so this test has to come before the
    // candidate's state is read.
    if (!nodeIsOfKind(candidate, kind)) continue;
    if ((flags & 2) && !(candidate->hasState(0x4) || candidate->hasState(0x2))) continue;
    return candidate;
  }
  return nullptr;
}

CItem* OleItem::trackFirst(int kind, OleItem* after, short flags) {
  // A list made here is read once; from then on the server's notices keep it.
  const bool fresh = CTrackList::find(session_) == nullptr;
  CTrackList* list = CTrackList::of(session_);
  if (!list) {
    status_ = kOleNoResult;
    return nullptr;
  }
  if (fresh) {
    list->requestList(TRUE);
    if (closing()) return nullptr;
  }
  // The logon asked for the list; the entries it named are fetched here.
  if (!list->pendingIds().empty()) {
    list->requestEntries(TRUE);
    if (closing()) return nullptr;
  }
  if (!after) return trackNext(kind, nullptr, flags);
  CItem* from = after->item();
  bool inside = false;
  // Without this check an after object that has left the list would look like the end of the walk,
  // because trackNext gives nothing for both. It is reported as a bad argument instead.
  for (int i = 0; i < list->getIdCount() && !inside; ++i) inside = entryStandsFor(list->getIdAt(i), from);
  if (!inside) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  return trackNext(kind, from, flags);
}

void OleItem::dropFyi(CItem* fyi) {
  CClientConnection* connection = session_->connection();
  if (!connection) {
    status_ = kOleClosing;
    return;
  }
  // Kept because both the request and the removal from the list after the wait go by this id.
  const DWORD id = fyi->getId();
  BYTE status = kStatusPending;
  const WORD jobId = connection->dropItem(id, 4, &status);
  CJob* job = jobId ? connection->findJobLocked(jobId) : nullptr;
  session_->waitForJob(job, &status);
  if (status == kStatusPending && session_->connection()) session_->cancelJobIfPending(job, jobId);
  // A request that was not sent or got no answer leaves the status pending, which counts as
  // refused like any other value but 0.
  status_ = status == 0 ? kOleOk : kOleRefused;
  // The list's own entry (the object holds a copy) leaves with it.
  if (status == 0 && !session_->isClosing())
    if (CTrackList* list = CTrackList::find(session_)) list->removeEntryById(id);
}

// --- creating items ---------------------------------------------------------------------

CItem* OleItem::createSection(const CString& name, CItem* parent) {
  status_ = kOleNoObject;
  auto* section = new CSectionItem;
  section->name = name;
  section->childCount = 0;
  section->p = 0;
  section->sectionFlags = 1 | 2 | 4 | 8;
  section->a = section->b = section->c = section->d = 0xFFFF;
  // One reference for the post, one held through it: the tree may not file it.
  CItem::addRef(section);
  CItem::addRef(section);
  const int posted = session_->submitItem(parent, section, 0, nullptr, TRUE, 0);
  const DWORD id = section->getId();
  CItem::release(section);
  if (posted != 1 || id == 0) {
    if (!closing()) status_ = kOleRefused;
    return nullptr;
  }
  // What is returned is the item filed in the tree, not the record posted above, so it is looked
  // up by the id the server gave.
  CItem* filed = session_->findLoadedItem(id);
  if (!filed) {
    // Among the parent's children, read again.
    CItemRef child;
    session_->getFirstChild(child, parent);
    while (!child.isNull() && child->getId() != id) {
      CItemRef next;
      session_->getNextSibling(next, child.get());
      child = next;
    }
    filed = child.get();
  }
  if (!filed || filed->getKind() != kKindSection) {
    if (!closing()) status_ = kOleNoResult;
    return nullptr;
  }
  // The creator gets every right on it; the rest keep the default.
  CUser* me = session_->currentUser();
  if (CClientConnection* connection = session_->connection()) {
    auto* job = new CStatusJob(connection, 0, 37, nullptr);
    CFlat& f = job->requestFlat();
    f.putLong(id);
    f.putShort(0xF1D6);
    f.putShort(1);
    f.putShort(0);
    f.putLong(me ? me->getId() : 0);
    f.putShort(0x01D6);
    // Sent without waiting for the answer, so its outcome does not change what the member returns.
    job->send();
  }
  status_ = kOleOk;
  return filed;
}

OleItem* OleItem::addSection(const char* nameArg) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel && kind_ != kOleSection) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  if (!nameArg || !*nameArg || !item()) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  CItemRef loaded;
  // The item fetched is not used. The call has the parent's children loaded before a new one is
  // posted among them; addDocument and addFile do the same.
  session_->getFirstChild(loaded, item());
  CItem* section = createSection(nameArg, item());
  return section ? makeChild(kOleSection, section) : nullptr;
}

OleItem* OleItem::addDocument(const char* path, const char* title, short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOleFolder || !item()) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  if (!path || !*path) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  struct stat st;
  // A missing path and anything but a regular file, a folder for example, are refused before
  // anything is sent.
  if (fsStat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    status_ = kOleRefused;
    return nullptr;
  }
  CItemRef loaded;
  session_->getFirstChild(loaded, item());
  // As the Add to Folder command posts it, held to the section's size limit.
  CDocumentItem* doc = nullptr;
  const int posted =
      addDocumentFromFile(session_, item(), CString(path), CString(title ? title : ""), (flags & 1) ? 0 : 3,
                          !oleMembersShowBoxes(), &doc);
  // Only 2 is complete success. The document comes back with a reference: wrapHeld takes it over
  // on both paths that return an object, and the path without an object releases it.
  if (posted != 2) {
    if (doc && doc->getId()) {
      // On the server without its whole file, as a post's attachments.
      status_ = kOleWaitFailed;
      return wrapHeld(kOleDocument, doc);
    }
    if (!closing()) status_ = kOleRefused;
    if (doc) CItem::release(doc);
    return nullptr;
  }
  status_ = kOleOk;
  return wrapHeld(kOleDocument, doc);
}

OleItem* OleItem::addFile(const char* path, const char* comment) {
  if (closing()) return nullptr;
  auto* doc = kind_ == kOleDocument ? dynamic_cast<CDocumentItem*>(item()) : nullptr;
  if (!doc) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  CItemRef loaded;
  session_->getFirstChild(loaded, doc);
  DWORD revisionId = 0;
  if (!path || !*path ||
      !addRevisionToDocument(session_, doc, CString(comment ? comment : ""), CString(path), 0, &revisionId)) {
    // A revision the server filed without its whole file: no object for a
    // file that is not there, and the status that says so.
    status_ = revisionId ? kOleWaitFailed : closing() ? kOleClosing : kOleRefused;
    return nullptr;
  }
  // The revision is known only by its id at this point; if the session has no item for it, the
  // document's children are gone through for the same id.
  CItem* revision = session_->findLoadedItem(revisionId);
  if (!revision) {
    // The document's list is read again to find it.
    CItemRef first;
    session_->getFirstChild(first, doc);
    for (CItem* n = first.get(); n && isNode(n); n = n->getNextSibling())
      if (n->getId() == revisionId) revision = n;
  }
  if (!revision) {
    status_ = kOleNoResult;
    return nullptr;
  }
  status_ = kOleOk;
  return makeChild(kOleFile, revision);
}

void OleItem::addFyi(const char* text, OleItem* recipients) {
  if (closing()) return;
  if ((kind_ != kOleSubject && kind_ != kOleMessage && kind_ != kOleFolder && kind_ != kOleDocument) || !item()) {
    status_ = kOleWrongKind;
    return;
  }
  status_ = kOleOk;
  CPtrArray users;
  // collectUsers has put the bad argument into the status by itself when it fails.
  if (!collectUsers(recipients, users)) return;
  // With no recipients, an empty list for instance, nothing is sent and 0 goes to doneStatus.
  const int sent = users.GetSize() > 0 ? session_->sendFyi(item(), users, CString(text ? text : ""), FALSE, TRUE) : 0;
  // Gives back the references collectUsers took, whether or not the sending worked.
  for (INT_PTR i = 0; i < users.GetSize(); ++i) CItem::release(static_cast<CItem*>(users.GetAt(i)));
  if (!closing()) status_ = doneStatus(sent);
}

void OleItem::moveItem(OleItem* target) {
  if (closing()) return;
  if (kind_ == kOleApplication || kind_ == kOleUser || kind_ == kOleFile || !item()) {
    status_ = kOleWrongKind;
    return;
  }
  CItem* node = item();
  CItem* destination = target ? target->item() : nullptr;
  // Both objects must belong to the same session, since ids mean nothing in another one, and the
  // drop rules must allow a move here and not merely some other effect.
  if (!destination || !target->session() || target->session() != session_ ||
      canDropItemOn(session_, node, destination, 0) != DROPEFFECT_MOVE) {
    status_ = kOleBadArgument;
    return;
  }
  if (destination->getKind() == kKindSection && node->getKind() != kKindSection) {
    // The section's postbox, loaded first when it is not yet.
    CItemRef first;
    session_->getFirstChild(first, destination);
    // If no postbox is found, the section itself stays the destination.
    if (CItem* box = session_->findDorvel(destination)) destination = box;
  }
  CItemRef up;
  // The request names the present parent between the item and its destination, so an item whose
  // parent cannot be found is not moved.
  session_->getParent(up, node);
  CClientConnection* connection = session_->connection();
  if (!connection || up.isNull()) {
    status_ = kOleNoResult;
    return;
  }
  auto status = std::make_shared<BYTE>(kStatusPending);
  auto* job = new CAutoMoveJob(connection, node, destination, status);
  CFlat& f = job->requestFlat();
  f.putLong(node->getId());
  f.putLong(up->getId());
  f.putLong(destination->getId());
  f.putString(CString());
  const WORD jobId = job->jobId();
  if (!job->send()) {
    status_ = kOleWaitFailed;
    return;
  }
  session_->waitForJob(connection->findJobLocked(jobId), status.get());
  // The wait ended without an answer, so the job is cancelled if the connection is still there.
  // The status lives in the shared cell, so a job that reports later does not write to a variable
  // of this call.
  if (*status == kStatusPending) {
    if (session_->connection()) session_->cancelJobIfPending(session_->connection()->findJobLocked(jobId), jobId);
    status_ = closing() ? kOleClosing : kOleWaitFailed;
    return;
  }
  status_ = *status == 0 ? kOleOk : kOleWaitFailed;
}
