#include "admin/adminhooks.h"

#include "admin/permissionsdlg.h"
#include "discuss/sectioncommands.h"

void installAdminSectionHooks() {
  SectionCommandHooks hooks = sectionCommandHooks();
  hooks.permissions = runPermissions;
  setSectionCommandHooks(hooks);
}
