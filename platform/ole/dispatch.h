// Automation on this platform: objects that other programs of the same
// user call by member name or dispatch id, their class factories, the
// program's count of live objects, and the per-user registry that tells a
// client where the program is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/ole/autoframe.h"

constexpr int32_t kDispIdUnknown = -1;

// One member of a dispatch map. params: one letter per argument, 's'
// string, 'h' 16-bit, 'l' 32-bit, 'b' boolean, 'o' object; result one
// letter of the same set, or 'n' for none.
struct DispEntry {
  const char* name;
  int32_t id;  // 0 for the default member, kDispIdUnknown for "by position"
  const char* params;
  char result;
};

// A member's arguments after conversion. Strings are never null (an empty
// argument is an empty string); an object argument is an object of this
// program or null.
class CAutoDispatch;
struct DispArg {
  std::string text;
  int32_t number = 0;
  CAutoDispatch* object = nullptr;
};
// A member's result: for 'o' the object (its reference passes to the
// caller), for 's' the text (hasText FALSE: no string).
struct DispResult {
  int32_t number = 0;
  std::string text;
  bool hasText = false;
  CAutoDispatch* object = nullptr;
};

// The dispatch ids of a map: the entry's own id, or its 1-based position.
class DispatchMap {
 public:
  DispatchMap(const DispEntry* entries, size_t count);
  // Name matched without regard to case; -1 when unknown.
  int indexOfName(const char* name) const;
  int indexOfId(int32_t id) const;
  int32_t idAt(int index) const { return ids_[size_t(index)]; }
  const DispEntry& entry(int index) const { return entries_[index]; }
  size_t size() const { return count_; }

 private:
  const DispEntry* entries_;
  size_t count_;
  std::vector<int32_t> ids_;
};

// An object other programs hold: a count of their references, a map and
// the one call every member goes through.
class CAutoDispatch {
 public:
  CAutoDispatch();
  virtual ~CAutoDispatch();
  CAutoDispatch(const CAutoDispatch&) = delete;
  CAutoDispatch& operator=(const CAutoDispatch&) = delete;

  void externalAddRef() { ++refs_; }
  // Deletes the object at the last release.
  void externalRelease();
  long externalRefs() const { return refs_; }

  virtual const DispatchMap& dispatchMap() const = 0;
  // Runs member index with converted arguments (as many as its entry
  // names) and returns its ErrorStatus.
  virtual int16_t invokeMember(int index, const std::vector<DispArg>& args, DispResult* result) = 0;

 private:
  long refs_ = 1;
};

// Converts the wire arguments for entry and calls the member. Object
// handles are resolved by resolve (null: no object); a reply code other
// than kOk means the member was not called (*badArg: 1-based position).
typedef CAutoDispatch* (*HandleResolver)(int32_t handle, void* context);
autoipc::Reply invokeDispatch(CAutoDispatch* object, int index, const std::vector<autoipc::Value>& args,
                              HandleResolver resolve, void* context, DispResult* result, int16_t* errorStatus,
                              int* badArg);

// --- class factories -------------------------------------------------------------------
typedef CAutoDispatch* (*AutoCreateFn)();
struct COleObjectFactory {
  const char* clsid;
  const char* progId;
  AutoCreateFn create;
};
// Registered factories serve kOpCreate. The table must outlive the program.
void oleRegisterFactory(const COleObjectFactory* factory);
const COleObjectFactory* oleFindFactory(const char* progId);

// --- live objects and user control ------------------------------------------------------
// Every automation object counts while it lives. When the count falls to
// 0 and the user has not taken control, the handler runs (a program
// started for automation ends there).
void oleLockApp();
void oleUnlockApp();
long oleLiveObjects();
void oleSetUserControl(BOOL user);
BOOL oleUserControl();
void oleSetLastReleaseHandler(void (*handler)());

// --- the per-user registry --------------------------------------------------------------
// <home>/oleserver.ini: [ProgID] CLSID=..., LocalServer=<program path>.
std::string oleRegistryPath();
BOOL oleRegisterServer(const char* progId, const char* clsid, const char* serverPath);
std::string oleLocalServer(const char* progId);
