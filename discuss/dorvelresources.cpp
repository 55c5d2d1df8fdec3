/*
 * Holds the Dorvel window's menus, shortcuts, texts and list print dialog as constant tables and
 * registers them with the platform. Nothing here draws or handles a command: the window code loads
 * the entries back by id, with calls such as LoadMenuA and LoadString, so registration has to come
 * before the first load. Command numbers tie the tables together: a menu item and a shortcut do
 * the same thing because they carry the same number.
 */
#include "discuss/dorvelresources.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace {

// A popup's items follow its heading up to the one with MF_END; the next entry is back on the bar,
// and MF_END on the Help heading ends the bar itself. Popup order matters, since
// loadSharedResources picks the item popup by position: counting from 0, File is 0 and Item is 3.
// Text after a tab is a label and binds no key. The "on" entry is a placeholder that
// OnUpdateHelpOn replaces with kStrHelpExplore.
const MenuTemplateItem kDorvelMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, 61222, "&Open\tCtrl+O"},
    {0, 61220, "&View\tCtrl+W"},
    {0, 61266, "Save &As...\tCtrl+S"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 32786, "A&dd to Folder..."},
    {0, 32804, "&Update...\tCtrl+U"},
    {0, 32840, "&Lock"},
    {0, 61312, "U&nlock..."},
    {0, 32846, "&Transfer Status"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 57607, "&Print...\tCtrl+P"},
    {0, 57606, "P&rint Setup..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 32827, "Send As &Mail..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 57601, "Open &Session..."},
    {0, 32806, "&Close Session"},
    {0, 32775, "Pre&ferences..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 32810, "Us&er Info..."},
    {0, 32811, "User D&irectory..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, 57665, "E&xit"},
    {MF_POPUP, 0, "&Edit"},
    {0, 57634, "&Copy\tCtrl+C"},
    {MF_GRAYED, 57637, "&Paste\tCtrl+V"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, 57636, "&Find...\tCtrl+F"},
    {MF_POPUP, 0, "&Section"},
    {0, 61252, "&New Subsection..."},
    {0, 61254, "Mana&ge..."},
    {0, 61260, "&Delete"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 61256, "&Map\tCtrl+M"},
    {0, 32848, "&Permissions..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 32833, "M&ark\tAlt+K"},
    {0, 32842, "&Clear Jewels\tCtrl+*"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 165, "Go to Mar&k...\tCtrl+G"},
    {MF_END, 305, "Go to &URL..."},
    {MF_POPUP, 0, "&Item"},
    {0, 61216, "&Reply...\tCtrl+R"},
    {0, 61218, "&New Subject...\tCtrl+N"},
    {0, 61244, "New Fo&lder..."},
    {0, 61228, "&Delete"},
    {0, 32813, "Dr&op"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 61242, "&Close"},
    {0, 32819, "&Mark\tCtrl+K"},
    {0, 61226, "&FYI...\tCtrl+Y"},
    {0, 61224, "&Info..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 61241, "N&ew Only"},
    {MF_END, 61240, "Ne&xt New"},
    {MF_POPUP, 0, "&Window"},
    {0, 57650, "&Cascade"},
    {0, 57651, "&Tile"},
    {0, 57649, "&Arrange Icons"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_CHECKED, 32829, "T&oolbar"},
    {MF_SEPARATOR, 0, nullptr},
    {0, kCmdExplore, "&Explore\tCtrl+E"},
    {0, kCmdTrack, "Trac&k\tCtrl+T"},
    {MF_END, kCmdSearch, "&Search\tF3"},
    {MF_POPUP | MF_HELP | MF_END, 0, "&Help"},
    {0, kCmdHelpOn, "on"},
    {0, 32770, "&Contents"},
    {0, 32771, "&Search..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 32807, "&Quick Reference"},
    {0, 32798, "&Tutorial"},
    {0, 32808, "Su&pport Information"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, 57664, "&About Tesmarin..."},
};

// swapWebMenu takes the popup below this heading and labels it with kStrWeb, so a new heading text
// must be changed there too. Mark and FYI keep their numbers from the Item popup, so Ctrl+K and
// Ctrl+Y work whichever of the two is shown.
const MenuTemplateItem kWebMenu[] = {
    {MF_POPUP | MF_END, 0, "We&b"},
    {0, 32819, "&Mark\tCtrl+K"},
    {0, 61226, "&FYI...\tCtrl+Y"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 6028, "&History..."},
    {0, 6024, "&Stop Request"},
    {0, 6018, "&Reload"},
    {0, 6016, "&View Source..."},
    {MF_SEPARATOR, 0, nullptr},
    {0, 6031, "&Previous\tCtrl+<-"},
    {MF_END, 6032, "&Next\tCtrl+->"},
};

// One table serves both exchangeable popups, hence 6031 and 6032 from the Web menu. Modifiers must
// match exactly, so Ctrl+* takes three entries: Ctrl+8, Ctrl+Shift+8 and the keypad star. VK_ADD
// and VK_SUBTRACT need no modifier: a plain keypad press becomes a command.
const ACCEL kDorvelAccelerators[] = {
    {FVIRTKEY | FCONTROL, '8', 32842},
    {FVIRTKEY | FCONTROL | FSHIFT, '8', 32842},
    {FVIRTKEY | FCONTROL, 'E', kCmdExplore},
    {FVIRTKEY | FCONTROL, 'F', 57636},
    {FVIRTKEY | FCONTROL, 'G', 165},
    {FVIRTKEY | FALT, 'G', 61280},
    {FVIRTKEY | FCONTROL, 'K', 32819},
    {FVIRTKEY | FALT, 'K', 32833},
    {FVIRTKEY | FCONTROL, 'M', 61256},
    {FVIRTKEY | FCONTROL, 'N', 61218},
    {FVIRTKEY | FCONTROL, 'O', 61222},
    {FVIRTKEY | FCONTROL, 'P', 57607},
    {FVIRTKEY | FCONTROL, 'R', 61216},
    {FVIRTKEY | FALT, 'R', 32813},
    {FVIRTKEY | FCONTROL, 'S', 61266},
    {FVIRTKEY | FCONTROL, 'T', kCmdTrack},
    {FVIRTKEY | FCONTROL, 'U', 32804},
    {FVIRTKEY, VK_ADD, 61234},
    {FVIRTKEY | FCONTROL, VK_F11, 32828},
    {FVIRTKEY | FCONTROL, VK_F12, 32844},
    {FVIRTKEY, VK_F3, kCmdSearch},
    {FVIRTKEY | FCONTROL, VK_LEFT, 6031},
    {FVIRTKEY | FCONTROL, VK_MULTIPLY, 32842},
    {FVIRTKEY | FCONTROL, VK_RIGHT, 6032},
    {FVIRTKEY, VK_SUBTRACT, 61242},
    {FVIRTKEY | FCONTROL, 'W', 61220},
    {FVIRTKEY | FCONTROL, 'Y', 61226},
};

// Texts and command prompts share one number space, because MFC looks up a prompt under the
// command's own number: 12 is the Admin title, 13 the prompt of kCmdManageUsers. A new text must
// not take a number already used here.
const ResString kDorvelStrings[] = {
    {kStrAdmin, "&Admin"},
    {kStrHelpExplore, "Help for &Explore\tF1"},
    {kStrLoading, "Loading..."},
    {kStrManageUsers, "Manage &Users..."},
    {kStrManageGroups, "Manage &Groups..."},
    {kStrParticipants, "Participants:"},
    {kStrAdd, "Add..."},
    {kStrNoDiscussion, "no discussion selected"},
    {kStrManageServers, "Manage &Servers..."},
    {kStrWeb, "We&b"},
    // The status-bar prompts of the Admin commands.
    {kCmdManageUsers, "Establish and maintain the user directory."},
    {kCmdManageGroups, "Establish and maintain groups of users."},
    {kCmdManageServers, "Establish and maintain the connections to other servers."},
    {kStrBadSubsection,
     "The server responded improperly to a client request.  Session has been closed. [diagnostic: bad subsection]"},
    {kStrNoRevisions, "No revisions exist for this document."},
};

// The print dialog of item lists: what to print instead of pages.
const DLGITEMTABLE kListPrintItems[] = {
    {"Button", "Print Range", 1072, 6, 6, 150, 52, BS_GROUPBOX, 0, nullptr},
    {"Button", "E&ntire Section", rad1, 12, 18, 130, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Selected &Discussion", rad3, 12, 30, 130, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "S&elected Item", rad2, 12, 42, 130, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Edit", "", edt1, 0, 0, 0, 0, WS_BORDER, DLGITEM_HIDDEN, nullptr},
    {"Edit", "", edt2, 0, 0, 0, 0, WS_BORDER, DLGITEM_HIDDEN, nullptr},
    {"Edit", "", edt3, 0, 0, 0, 0, WS_BORDER, DLGITEM_HIDDEN, nullptr},
    {"Button", "OK", IDOK, 164, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 164, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// Sizes are in dialog units: the group box ends at 6 + 52 = 58 of 64, the buttons at 164 + 50 =
// 214 of 222. The radio ids do not follow the rows (rad3 stands above rad2), so the choice must be
// read by id.
const DLGTABLE kListPrintTemplate = {kListPrintTemplateId, nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0,
                                     222, 64, "Print", nullptr, 0, nullptr, kListPrintItems,
                                     int(sizeof kListPrintItems / sizeof kListPrintItems[0])};

// Shared by all callers, so it must stay at namespace scope.
std::once_flag added;

}  // namespace

void addDorvelResources() {
  // Should a registration throw, the flag stays unset and the next call starts again from the
  // first table.
  std::call_once(added, [] {
    platformAddMenuResource(kDorvelMenuId, kDorvelMenu);
    platformAddMenuResource(kWebMenuId, kWebMenu);
    // The menu's id is reused on purpose: menus and accelerators are separate kinds of resource,
    // and the window loads both under this number.
    platformAddAcceleratorResource(kDorvelMenuId, kDorvelAccelerators);
    platformAddStrings(kDorvelStrings);
    platformAddDialogTemplates(&kListPrintTemplate, 1);
  });
}
