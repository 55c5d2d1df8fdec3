// Run-time classes: the name and factory of a class, so document templates
// can make documents, frames and views by class, and code can ask an
// object for its class.
//
//   class CMyView : public CView { DECLARE_DYNCREATE(CMyView) ... };
//   IMPLEMENT_DYNCREATE(CMyView, CView)
#pragma once

#include <cstring>

#include "platform/mfc/object.h"

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* (*m_pfnGetBaseClass)();
  // A new object of the class, or null when it cannot be made by name.
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  BOOL IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
      if (c == base) return TRUE;
    return FALSE;
  }
};

// The class of T when T declares one, else none (the chain ends there).
template <class T>
const CRuntimeClass* afxRuntimeClassOf() {
  if constexpr (requires { T::GetThisClass(); })
    return T::GetThisClass();
  else
    return nullptr;
}

#define RUNTIME_CLASS(theClass) (theClass::GetThisClass())

#define DECLARE_DYNAMIC(theClass)                                             \
 public:                                                                      \
  static const CRuntimeClass* GetThisClass();                                 \
  const CRuntimeClass* GetRuntimeClass() const override { return GetThisClass(); } \
  BOOL IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }

#define DECLARE_DYNCREATE(theClass) \
  DECLARE_DYNAMIC(theClass)         \
  static CObject* CreateObject();

#define AFX_IMPLEMENT_RUNTIME(theClass, baseClass, factory)                           \
  const CRuntimeClass* theClass::GetThisClass() {                                     \
    static const CRuntimeClass c = {#theClass, int(sizeof(theClass)), factory,        \
                                    &afxRuntimeClassOf<baseClass>};                   \
    return &c;                                                                        \
  }

#define IMPLEMENT_DYNAMIC(theClass, baseClass) AFX_IMPLEMENT_RUNTIME(theClass, baseClass, nullptr)
#define IMPLEMENT_DYNCREATE(theClass, baseClass)          \
  CObject* theClass::CreateObject() { return new theClass; } \
  AFX_IMPLEMENT_RUNTIME(theClass, baseClass, &theClass::CreateObject)
