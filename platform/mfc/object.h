// Root of the class library's objects, and its exception base. Exceptions
// are thrown as pointers and the catcher calls Delete(), as the program's
// code expects.
#pragma once

#include "platform/base/wintypes.h"

struct CRuntimeClass;

class CObject {
 public:
  CObject() = default;
  virtual ~CObject() = default;
  // Classes declared dynamic answer their run-time class; others none.
  virtual const CRuntimeClass* GetRuntimeClass() const { return nullptr; }
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

class CException : public CObject {
 public:
  // Deletes the exception object; the catcher owns it.
  void Delete() { delete this; }
};

class CMemoryException : public CException {};
class CNotSupportedException : public CException {};
class CResourceException : public CException {};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowResourceException();
