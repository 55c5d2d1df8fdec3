/*
 * Fills three section command hooks; starting from the current set keeps any other hook it already
 * holds.
 */
#include "admin/adminhooks.h"

#include "admin/permissionsdlg.h"
#include "admin/sectionprops.h"
#include "discuss/sectioncommands.h"

void installAdminSectionHooks() {
  SectionCommandHooks hooks = sectionCommandHooks();
  hooks.permissions = runPermissions;
  hooks.sectionProperties = showSectionProperties;
  hooks.newSection = showNewSectionDialog;
  setSectionCommandHooks(hooks);
}
