// Drawing objects of the class library: handle ownership, the permanent and
// temporary wrappers, and the window contexts.
#include "platform/mfc/afxgdi.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/mfc/winapp.h"
#include "platform/mfc/wnd.h"

namespace {

// The map is allocated once and never deleted, so wrappers destroyed during program exit can still
// look themselves up. The other tables below are built the same way for that reason.
std::unordered_map<HGDIOBJ, CGdiObject*>& gdiPermanent() {
  static auto* m = new std::unordered_map<HGDIOBJ, CGdiObject*>;
  return *m;
}
std::unordered_map<HGDIOBJ, CGdiObject*>& gdiTemporary() {
  static auto* m = new std::unordered_map<HGDIOBJ, CGdiObject*>;
  return *m;
}
// Temporaries replaced by one of another kind wait here until idle, so a
// pointer handed out earlier stays good until then.
std::vector<CGdiObject*>& gdiRetired() {
  static auto* v = new std::vector<CGdiObject*>;
  return *v;
}
std::unordered_map<HDC, CDC*>& dcPermanent() {
  static auto* m = new std::unordered_map<HDC, CDC*>;
  return *m;
}
std::unordered_map<HDC, CDC*>& dcTemporary() {
  static auto* m = new std::unordered_map<HDC, CDC*>;
  return *m;
}
// Temporary wrappers whose handle was released: deleted at idle.
std::vector<CDC*>& dcRetired() {
  static auto* v = new std::vector<CDC*>;
  return *v;
}

}  // namespace

// --- GDI objects ----------------------------------------------------------------------

CGdiObject* afxFindGdiObject(HGDIOBJ object) {
  auto p = gdiPermanent().find(object);
  if (p != gdiPermanent().end()) return p->second;
  auto t = gdiTemporary().find(object);
  return t == gdiTemporary().end() ? nullptr : t->second;
}

// Takes over fresh, which must come from new, since DeleteTempMap deletes it later.
CGdiObject* afxTemporaryGdiObject(HGDIOBJ object, CGdiObject* fresh) {
  auto& temps = gdiTemporary();
  auto it = temps.find(object);
  if (it != temps.end()) gdiRetired().push_back(it->second);
  fresh->m_hObject = object;  // a temporary never owns its handle
  temps[object] = fresh;
  return fresh;
}

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  if (m_hObject) DeleteObject();
  // Each successful Attach enters the wrapper in the permanent map, which is how FromHandle finds
  // it again.
  m_hObject = object;
  gdiPermanent()[object] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h) {
    auto it = gdiPermanent().find(h);
    // The entry is removed only if it still names this object; another wrapper attached to the
    // same handle later keeps its own.
    if (it != gdiPermanent().end() && it->second == this) gdiPermanent().erase(it);
  }
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  auto t = gdiTemporary().find(m_hObject);
  // This has to be settled before Detach, which clears the handle used for the lookup. A temporary
  // just lets go of its handle and reports FALSE, leaving the GDI object alive.
  bool temporary = t != gdiTemporary().end() && t->second == this;
  HGDIOBJ h = Detach();
  return temporary ? FALSE : ::DeleteObject(h);
}

BOOL CGdiObject::CreateStockObject(int index) {
  HGDIOBJ h = ::GetStockObject(index);
  if (!h) return FALSE;
  if (m_hObject) DeleteObject();
  m_hObject = h;  // stock objects are not deleted; no need to own
  return TRUE;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (!object) return nullptr;
  if (CGdiObject* o = afxFindGdiObject(object)) return o;
  return afxTemporaryGdiObject(object, new CGdiObject);
}

void CGdiObject::DeleteTempMap() {
  auto& temps = gdiTemporary();
  for (auto& [h, o] : temps) {
    // The destructor calls DeleteObject, so the handle is cleared first; otherwise deleting a
    // wrapper could destroy an object that belongs to someone else. Retired wrappers need this
    // most, as they are no longer in the temporary map.
    o->m_hObject = nullptr;
    delete o;
  }
  temps.clear();
  for (CGdiObject* o : gdiRetired()) {
    o->m_hObject = nullptr;
    delete o;
  }
  gdiRetired().clear();
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap && Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->m_hObject)));
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR face, CDC* dc) {
  HDC hdc = dc ? dc->m_hDC : ::GetDC(nullptr);
  int dpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
  if (!dc) ::ReleaseDC(nullptr, hdc);
  LOGFONTA lf{};
  // pointSize is in tenths of a point and an inch has 72 points, hence 720: size 120 at 96 dpi
  // gives 16. The negative sign asks for character height instead of cell height.
  lf.lfHeight = -LONG(std::lround(pointSize * dpi / 720.0));
  lf.lfWeight = FW_NORMAL;
  // lf starts zeroed and one byte is held back, so a long face name is cut but stays terminated.
  if (face) strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(id))); }
BOOL CBitmap::LoadBitmap(LPCSTR name) { return Attach(::LoadBitmapA(AfxGetResourceHandle(), name)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

int CPalette::GetEntryCount() const {
  // For a palette GetObject delivers the entry count as a WORD; n remains 0 if nothing is
  // delivered.
  WORD n = 0;
  GetObject(sizeof n, &n);
  return n;
}

// --- device contexts ---------------------------------------------------------------------

CDC::~CDC() {
  // Window contexts detach in their own destructors, so DeleteDC is reached only for a context
  // still owned here.
  if (m_hDC && !m_temporary) {
    HDC h = Detach();
    ::DeleteDC(h);
  }
}

BOOL CDC::Attach(HDC hdc) {
  // Unlike CGdiObject::Attach, this refuses to replace a context that is already held.
  if (!hdc || m_hDC) return FALSE;
  m_hDC = m_hAttribDC = hdc;
  dcPermanent()[hdc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h) {
    auto it = dcPermanent().find(h);
    if (it != dcPermanent().end() && it->second == this) dcPermanent().erase(it);
    auto t = dcTemporary().find(h);
    if (t != dcTemporary().end() && t->second == this) {
      // A released temporary wrapper stays until idle, without its handle.
      dcTemporary().erase(t);
      dcRetired().push_back(this);
    }
  }
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

CDC* CDC::FromHandle(HDC hdc) {
  if (!hdc) return nullptr;
  auto p = dcPermanent().find(hdc);
  if (p != dcPermanent().end()) return p->second;
  auto& temps = dcTemporary();
  auto t = temps.find(hdc);
  if (t != temps.end()) return t->second;
  auto* dc = new CDC;
  dc->m_hDC = dc->m_hAttribDC = hdc;
  // The flag keeps the destructor from deleting a context the wrapper only borrows.
  dc->m_temporary = true;
  temps[hdc] = dc;
  return dc;
}

void CDC::DeleteTempMap() {
  auto& temps = dcTemporary();
  for (auto& [h, dc] : temps) {
    dc->m_hDC = dc->m_hAttribDC = nullptr;
    delete dc;
  }
  temps.clear();
  // Detach already cleared the handles of these wrappers, so only the objects themselves are
  // freed.
  for (CDC* dc : dcRetired()) delete dc;
  dcRetired().clear();
}

CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  HDC h = Detach();
  return ::DeleteDC(h);
}

template <class T>
static T* selectAs(HDC hdc, CGdiObject* object) {
  // A null object selects nothing and returns null, the same result as a failed selection.
  if (!object) return nullptr;
  HGDIOBJ old = ::SelectObject(hdc, object->m_hObject);
  if (!old) return nullptr;
  // The old handle may be wrapped as another kind, for instance by CGdiObject::FromHandle. The
  // cast then fails and a wrapper of the wanted type takes over as the temporary one.
  if (T* t = dynamic_cast<T*>(afxFindGdiObject(old))) return t;
  return static_cast<T*>(afxTemporaryGdiObject(old, new T));
}

CPen* CDC::SelectObject(CPen* pen) { return selectAs<CPen>(m_hDC, pen); }
CBrush* CDC::SelectObject(CBrush* brush) { return selectAs<CBrush>(m_hDC, brush); }
CFont* CDC::SelectObject(CFont* font) { return selectAs<CFont>(m_hDC, font); }
CBitmap* CDC::SelectObject(CBitmap* bitmap) { return selectAs<CBitmap>(m_hDC, bitmap); }
CGdiObject* CDC::SelectObject(CGdiObject* object) { return selectAs<CGdiObject>(m_hDC, object); }

CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(index));
  return CGdiObject::FromHandle(old);
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
  if (!palette) return nullptr;
  return CPalette::FromHandle(::SelectPalette(m_hDC, *palette, forceBackground));
}

void CDC::FillSolidRect(LPCRECT r, COLORREF color) {
  // An opaque text call without text paints just the rectangle in the background colour, so no
  // brush is needed. The former colour is put back afterwards.
  COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  // The top and left edges stop one pixel short, leaving the shared corners to the second colour.
  // For x 10 and cx 20 the top covers columns 10 to 28.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  // A negative width reaches back from the far edge: with x 10 and cx 20 the rectangle runs from
  // 30 to 29, which is column 29.
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

int CDC::StartDoc(LPCSTR docName) {
  DOCINFOA di{sizeof(DOCINFOA), docName, nullptr, nullptr, 0};
  return StartDoc(&di);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  // Detaching first leaves the base destructor nothing to delete; a context from BeginPaint must
  // be given back through EndPaint.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

// Detach supplies the handle and empties the object in one step, so the context is released once
// and not also deleted by the base class.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
