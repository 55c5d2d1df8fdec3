// CMenu and its temporary objects.
#include "platform/mfc/menu.h"

#include <string>
#include <unordered_map>

#include "platform/mfc/wnd.h"

namespace {
// Ties menu handles to CMenu objects through two tables: one for objects given a handle by Attach,
// one for wrappers that FromHandle makes on demand. Lookup tries the attached objects first, and
// DeleteTempMap discards the wrappers, so a pointer from FromHandle must not be kept past that
// call.
std::unordered_map<HMENU, CMenu*>& permanent() {
  // Allocated and never freed, so a CMenu destroyed during program exit still finds its table.
  static auto* m = new std::unordered_map<HMENU, CMenu*>;
  return *m;
}
std::unordered_map<HMENU, CMenu*>& temporary() {
  static auto* m = new std::unordered_map<HMENU, CMenu*>;
  return *m;
}
}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  auto p = permanent().find(menu);
  if (p != permanent().end()) return p->second;
  auto& t = temporary();
  auto it = t.find(menu);
  if (it != t.end()) return it->second;
  auto* m = new CMenu;
  m->m_hMenu = menu;
  t[menu] = m;
  return m;
}

void CMenu::DeleteTempMap() {
  for (auto& [h, m] : temporary()) {
    m->m_hMenu = nullptr;  // a temporary object never destroys the menu
    delete m;
  }
  temporary().clear();
}

BOOL CMenu::Attach(HMENU menu) {
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  permanent()[menu] = this;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  if (h) {
    auto it = permanent().find(h);
    // Erases only an entry that names this object; another object may be registered for the same
    // handle.
    if (it != permanent().end() && it->second == this) permanent().erase(it);
  }
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::DestroyMenu() {
  HMENU h = Detach();
  return h ? ::DestroyMenu(h) : FALSE;
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
  int n = ::GetMenuStringA(m_hMenu, id, nullptr, 0, flags);
  // The first call measured the text; the extra byte holds the terminator.
  std::string buf(size_t(n) + 1, '\0');
  n = ::GetMenuStringA(m_hMenu, id, buf.data(), n + 1, flags);
  text = CString(buf.data(), n);
  return n;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
