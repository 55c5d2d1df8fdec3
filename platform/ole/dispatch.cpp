/*
 * Turns a member call from outside into a virtual call on an object: the name or id is looked up
 * in its map, the arguments are checked against the entry's letters, and the member runs with
 * references held. Each CAutoDispatch counts as live from construction to destruction, and the
 * fall to 0 can run a handler. The rest keeps the factory list and an ini file that gives a
 * server's path by ProgID.
 */
#include "platform/ole/dispatch.h"

#include <atomic>
#include <climits>

#include "platform/base/home.h"
#include "platform/base/profile.h"
#include "platform/base/text1252.h"

DispatchMap::DispatchMap(const DispEntry* entries, size_t count) : entries_(entries), count_(count) {
  // An entry without an id gets its position plus one, so index 2 becomes id 3. Ids given in the
  // entry stay as they are; if two are equal, indexOfId finds the earlier.
  for (size_t i = 0; i < count; ++i)
    ids_.push_back(entries[i].id == kDispIdUnknown ? int32_t(i + 1) : entries[i].id);
}

int DispatchMap::indexOfName(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < count_; ++i)
    if (compareNoCase1252(entries_[i].name, name) == 0) return int(i);
  return -1;
}

int DispatchMap::indexOfId(int32_t id) const {
  for (size_t i = 0; i < count_; ++i)
    if (ids_[i] == id) return int(i);
  return -1;
}

CAutoDispatch::CAutoDispatch() { oleLockApp(); }
CAutoDispatch::~CAutoDispatch() { oleUnlockApp(); }

void CAutoDispatch::externalRelease() {
  if (--refs_ == 0) delete this;
}

autoipc::Reply invokeDispatch(CAutoDispatch* object, int index, const std::vector<autoipc::Value>& args,
                              HandleResolver resolve, void* context, DispResult* result, int16_t* errorStatus,
                              int* badArg) {
  using namespace autoipc;
  const DispEntry& entry = object->dispatchMap().entry(index);
  const std::string params = entry.params;
  // There are no optional arguments: a missing or extra one ends the call here, with *badArg left
  // unset.
  if (args.size() != params.size()) return kBadArgCount;
  std::vector<DispArg> converted(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Value& v = args[i];
    DispArg& a = converted[i];
    bool ok = true;
    switch (params[i]) {
      case 's':
        ok = v.type == kString || v.type == kEmpty;
        a.text = v.text;
        break;
      case 'h':
        // A number out of range is refused, not cut down: 40000 sent as kI4 gives kBadArgType.
        ok = (v.type == kI2 || v.type == kI4 || v.type == kBool) && v.number >= SHRT_MIN && v.number <= SHRT_MAX;
        a.number = v.number;
        break;
      case 'l':
      case 'b':
        ok = v.type == kI2 || v.type == kI4 || v.type == kBool;
        a.number = params[i] == 'b' ? (v.number != 0) : v.number;
        break;
      case 'o':
        // Only objects of this program: a handle the caller holds here.
        ok = v.type == kObject || v.type == kEmpty;
        if (ok && v.type == kObject && v.number != 0) {
          a.object = resolve ? resolve(v.number, context) : nullptr;
          if (!a.object) {
            *badArg = int(i + 1);
            return kUnknownHandle;
          }
        }
        break;
      default: ok = false;
    }
    if (!ok) {
      *badArg = int(i + 1);
      return kBadArgType;
    }
  }
  // The object stays alive through the call, whatever the member releases.
  object->externalAddRef();
  // Object arguments are held too, in case the member drops the last other reference. Every check
  // is over by now, so the early returns above have no reference to give back.
  for (DispArg& a : converted)
    if (a.object) a.object->externalAddRef();
  *errorStatus = object->invokeMember(index, converted, result);
  for (DispArg& a : converted)
    if (a.object) a.object->externalRelease();
  object->externalRelease();
  return kOk;
}

namespace {
std::vector<const COleObjectFactory*>& factories() {
  // Built at first use, so a static object in another source file can register before main.
  static std::vector<const COleObjectFactory*> list;
  return list;
}
std::atomic<long> liveObjects{0};
BOOL userControl = FALSE;
void (*lastReleaseHandler)() = nullptr;
}  // namespace

void oleRegisterFactory(const COleObjectFactory* factory) {
  // Duplicates are told by address alone; of two tables with one progId, the first registered is
  // found.
  for (const COleObjectFactory* f : factories())
    if (f == factory) return;
  factories().push_back(factory);
}

const COleObjectFactory* oleFindFactory(const char* progId) {
  for (const COleObjectFactory* f : factories())
    if (progId && compareNoCase1252(f->progId, progId) == 0) return f;
  return nullptr;
}

void oleLockApp() { ++liveObjects; }
void oleUnlockApp() {
  // Decrement and test are one atomic step, so a single fall to 0 is seen by one thread only.
  // Called from ~CAutoDispatch, the handler runs when the derived part is already destroyed.
  if (--liveObjects == 0 && !userControl && lastReleaseHandler) lastReleaseHandler();
}
long oleLiveObjects() { return liveObjects.load(); }
void oleSetUserControl(BOOL user) { userControl = user; }
BOOL oleUserControl() { return userControl; }
void oleSetLastReleaseHandler(void (*handler)()) { lastReleaseHandler = handler; }

std::string oleRegistryPath() { return platformHomePath("oleserver.ini"); }

BOOL oleRegisterServer(const char* progId, const char* clsid, const char* serverPath) {
  const std::string file = oleRegistryPath();
  return WritePrivateProfileStringA(progId, "CLSID", clsid, file.c_str()) &&
         WritePrivateProfileStringA(progId, "LocalServer", serverPath, file.c_str());
}

std::string oleLocalServer(const char* progId) {
  char buffer[4096];
  GetPrivateProfileStringA(progId, "LocalServer", "", buffer, sizeof buffer, oleRegistryPath().c_str());
  return buffer;
}
