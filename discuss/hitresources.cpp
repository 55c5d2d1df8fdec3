/*
 * Holds the English strings and the dialog templates of the Track bar and the Search pane as
 * static tables, and registers them with the platform's resource tables. The item tables point to
 * the choice lists, the templates point to the item tables, and addHitResources hands over the
 * finished set together with the item menu and section command strings. It has to run before
 * anything loads these strings or creates these dialogs.
 */
#include "discuss/hitresources.h"

#include <iterator>
#include <mutex>

#include "discuss/sectioncommands.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

// From items/itemmenus.h, whose command names clash with the section
// commands' in one file.
void addItemMenuStrings();

namespace {

// An ampersand marks the access key and a tab sets off the shortcut text in a menu row. The More
// and Start captions repeat those of the Search pane's template below, so a change to one belongs
// in both. Start and Stop share the access key T.
const ResString kStrings[] = {
    {kStrTrackTitle, "Track"},
    {kStrSearchTitle, "Search"},
    {kStrMore, "&More >>"},
    {kStrLess, "<< &Less"},
    {kStrStart, "S&tart"},
    {kStrStop, "S&top"},
    {kStrHelpTrack, "Help for &Track\tF1"},
    {kStrHelpSearch, "Help for S&earch\tF1"},
    {kStrPleaseWait, "Please wait..."},
    {kStrNeedKeyword, "You must supply either a  keyword in 'Search for' or a date in 'Posted since.'"},
    {kStrRefDeleted, "The referenced item has been deleted."},
    {kStrRefNoAuthority, "You do not have authority to view the referenced item."},
    {kStrRefNoParticipant, "You are no longer a participant in the referenced discussion."},
    {kStrRefNotLocated, "The referenced item could not be located."},
    {kStrRefRemote, "Item does not exist on this server, may exist on remote server"},
    {kStrGoTo, "Go to"},
    {177, "Delete"},
    {179, "Drop"},
    {181, "Drop"},
    {kStrNoMatches, "No matches were found."},
    {kStrSearching, "Searching..."},
};

// The closing nullptr ends each choice list, since an item row carries only a pointer and no
// count. The order matters here: CInBox::maskForShow turns the chosen index into a filter, so a
// new or moved entry must be matched there.
const char* const kShowChoices[] = {"All", "Marked items and FYIs", "Marked items", "FYIs", "Internet items", nullptr};
// These fill a CBS_DROPDOWN box, whose edit field also takes typed text, so its content need not
// be one of these entries.
const char* const kSinceChoices[] = {"Today",       "Yesterday", "1 week ago", "1 month ago",
                                     "1 year ago", "Anytime",   nullptr};
// Without CBS_SORT in the combo's style the entries keep this order, with Date at index 0.
const char* const kSortChoices[] = {"Date", "Section", nullptr};

// Row order is also the keyboard order: a label stands just before its control so that its access
// key moves the focus there. WS_GROUP on Section opens the radio group and WS_GROUP on Go To
// closes it, which keeps the arrow keys and the automatic unchecking to the two radio buttons.
const DLGITEMTABLE kTrackBarItems[] = {
    {"Static", "Sho&w:", int(kIdShowLabel), 4, 5, 22, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", int(kIdTrackShow), 28, 3, 100, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kShowChoices},
    {"Static", "Group &By:", int(kIdGroupLabel), 136, 5, 36, 8, SS_LEFT, 0, nullptr},
    {"Button", "&Section", int(kIdGroupSection), 174, 4, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&Date Marked", int(kIdGroupDate), 216, 4, 56, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "&Go To", int(kIdGoTo), 280, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "D&rop", int(kIdTrackDrop), 324, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};

// The label Named has the id -1 because it is not addressed by id; it must stay directly before
// its edit field for its access key to work. The Item Types box is only a frame, and its check
// boxes and the Named field have to fit inside it by their coordinates: the field ends at 90 + 30
// = 120, the frame at 4 + 120 = 124.
const DLGITEMTABLE kSearchPaneItems[] = {
    {"Static", "Searc&h for:", int(kIdSearchLabel), 4, 5, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdSearchText), 46, 3, 150, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "S&tart", int(kIdSearchStart), 202, 2, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&More >>", int(kIdSearchMore), 246, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Go To", int(kIdGoTo), 290, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Static", "&Posted Since:", int(kIdSinceLabel), 4, 23, 48, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", int(kIdPostedSince), 54, 21, 90, 80, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0,
     kSinceChoices},
    {"Static", "&Sort By:", int(kIdSortLabel), 150, 23, 30, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", int(kIdSortBy), 182, 21, 60, 50, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kSortChoices},
    {"Button", "Item T&ypes", int(kIdTypesGroup), 4, 38, 120, 52, BS_GROUPBOX, 0, nullptr},
    {"Button", "&Messages", int(kIdMessages), 10, 48, 52, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "&Bulletins", int(kIdBulletins), 10, 60, 52, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "S&ections", int(kIdSections), 10, 72, 52, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "&Users", int(kIdUsers), 66, 48, 52, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "&Files", int(kIdFiles), 66, 60, 52, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Static", "&Named", -1, 66, 74, 24, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdNamed), 90, 72, 30, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "P&osted by:", int(kIdPostedBy), 130, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", int(kIdAuthors), 130, 54, 96, 36, LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&In Section:", int(kIdInSection), 232, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Current >>", int(kIdCurrent), 286, 38, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", int(kIdSectionList), 232, 54, 98, 36, LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
     0, nullptr},
};

// Sizes are in dialog units, which scale with the font given here. A control added to a pane must
// fit its size: the Track bar's last button ends at 324 + 40 = 364 of 370. The item counts come
// from the arrays, so new rows need no change here.
const DLGTABLE kTemplates[] = {
    {int(kTrackBarId), nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 370, 18, nullptr, nullptr, 8,
     "MS Sans Serif", kTrackBarItems, int(std::size(kTrackBarItems))},
    {int(kSearchPaneId), nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 336, 94, nullptr, nullptr, 8,
     "MS Sans Serif", kSearchPaneItems, int(std::size(kSearchPaneItems))},
};

std::once_flag added;

}  // namespace

// May be called repeatedly and from several threads: the first call registers everything, and a
// call made meanwhile waits until that is done.
void addHitResources() {
  std::call_once(added, [] {
    addItemMenuStrings();
    addSectionCommandStrings();
    platformAddStrings(kStrings);
    platformAddDialogTemplates(kTemplates, int(std::size(kTemplates)));
  });
}
