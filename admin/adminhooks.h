// Puts the administration dialogs behind the Dorvel window's Section menu.
#pragma once

void installAdminSectionHooks();
