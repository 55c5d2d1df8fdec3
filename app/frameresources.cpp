/*
 * Holds the main frame's menu, accelerator table and strings as constant tables and hands them to
 * the platform's resource tables, where they are looked up by id. CClientApp::InitInstance calls
 * addFrameResources before it makes the frame, because LoadFrame asks for IDR_MAINFRAME. The
 * prompts and tips of the item and web commands are added in the same step.
 */
#include "app/frameresources.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "platform/ui/menu.h"
#include "items/itemmenus.h"
#include "webdoc/internetdoc.h"
#include "app/mainframe.h"

namespace {

// The help ids from 32770 to 32809 repeat the values of the enum in CClientApp, whose message map
// handles them. Change a value in both places, or the menu item no longer reaches its handler.
constexpr UINT kHelpContents = 32770, kHelpSearch = 32771, kHelpUsing = 32772, kHelpTutorial = 32798,
               kHelpQuickReference = 32807, kHelpSupport = 32808, kHelpOn = 32809, kEditCopy = 57634,
               kEditCut = 57635, kEditPaste = 57637, kEditUndo = 57643,
               kFileSave = 57603, kFilePrint = 57607, kHelpF1 = 57669, kPrevPane = 57681, kFullText = 61234,
               kNextNew = 61240, kMarkForTrack = 32839, kViewHypertext = 6026;

// The tree is stored flat: an MF_POPUP entry opens a submenu that runs up to the next item with
// MF_END, here Exit for File. MF_END on the Help popup itself marks it as the last on the bar. An
// item added after Exit or About must take over the MF_END. The text after a tab is only a label;
// the key comes from the accelerator table.
const MenuTemplateItem kFrameMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, ID_FILE_PRINT_SETUP, "P&rint Setup..."},
    {0, ID_FILE_OPEN_SESSION, "&Open Session...\tCtrl+O"},
    {0, ID_FILE_PREFERENCES, "Pr&eferences..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, ID_APP_EXIT, "E&xit"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {0, kHelpContents, "&Contents"},
    {0, kHelpSearch, "&Search..."},
    {0, kHelpQuickReference, "&Quick Reference"},
    {0, kHelpTutorial, "&Tutorial"},
    {0, kHelpSupport, "Support &Information"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, ID_APP_ABOUT, "&About Tesmarin..."},
};

// With FVIRTKEY the key is a virtual-key code, so letters must be capitals: 'C' is the C key,
// while 'c' (0x63) would be numeric keypad 3.
const ACCEL kFrameAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'C', kEditCopy},
    {FVIRTKEY | FCONTROL, VK_INSERT, kEditCopy},
    {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN_SESSION},
    {FVIRTKEY | FCONTROL, 'P', kFilePrint},
    {FVIRTKEY | FCONTROL, 'S', kFileSave},
    {FVIRTKEY | FCONTROL, 'V', kEditPaste},
    {FVIRTKEY | FSHIFT, VK_INSERT, kEditPaste},
    {FVIRTKEY | FCONTROL, 'X', kEditCut},
    {FVIRTKEY | FSHIFT, VK_DELETE, kEditCut},
    {FVIRTKEY | FCONTROL, 'Z', kEditUndo},
    {FVIRTKEY | FALT, VK_BACK, kEditUndo},
    {FVIRTKEY, VK_F1, kHelpF1},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, kPrevPane},
};

// In a command's string the part before the line break is the status bar prompt and the part after
// it the tooltip, so "\nTrack" gives a tip without a prompt. String 27 serves the document
// template made with that id; its seven fields are told apart by position, the empty first one
// included.
const ResString kFrameStrings[] = {
    {27, "\nTESMARIN\nTesmarin Application\nTesmarin Data (*.tsd)\n.tsd\nTesmarin.Application\nTesmarin Application"},
    {1089, "OLE 2.0 Initialization Failed"},
    {32717, "All open sessions will be closed."},
    {32719, "File transfer(s) are underway.  Are you sure you want to close all sessions?"},
    {ID_INDICATOR_SIZE, "1777k"},
    {ID_INDICATOR_TIME, "12/31/9912:37PM"},
    {ID_FILE_OPEN_SESSION, "Open a connection to a Tesmarin server"},
    {ID_FILE_CLOSE_SESSION, "Close connection to Tesmarin server"},
    {ID_FILE_USER_INFO, "Display personal information for the logged on user."},
    {ID_FILE_USER_DIRECTORY, "Displays a list of all users"},
    {ID_FILE_PREFERENCES, "Configure display options and other settings"},
    {kHelpContents, "Opens Help window and displays list of main sections"},
    {kHelpSearch, "Search for a help section by typing or selecting a keyword"},
    {kHelpUsing, "Displays information on how to use help"},
    {kHelpTutorial, "Run the Tesmarin tutorial"},
    {kHelpQuickReference, "Display the Tesmarin online quick reference card"},
    {kHelpSupport, "Display customer information"},
    {kHelpOn, "Display help for the active window"},
    // The tips of the toolbar's buttons whose commands the item menus do
    // not carry (theirs come with the item menus' prompts).
    {ID_VIEW_EXPLORE, "\nExplore"},
    {ID_VIEW_TRACK, "\nTrack"},
    {ID_VIEW_SEARCH, "\nSearch"},
    {kFullText, "\nOpen conversation"},
    {ID_ITEM_NEW_ONLY, "\nNew Only"},
    {kNextNew, "\nNext New"},
    {kMarkForTrack, "\nMark for Track"},
    {kViewHypertext, "\nView hypertext"},
};

std::once_flag added;

}  // namespace

void addFrameResources() {
  // Later calls return without adding the tables a second time.
  std::call_once(added, [] {
    platformAddMenuResource(IDR_MAINFRAME, kFrameMenu);
    platformAddAcceleratorResource(IDR_MAINFRAME, kFrameAccelerators);
    platformAddStrings(kFrameStrings);
    // The toolbar shows the item commands' prompts and tips before any list
    // does; Copy, Find and Go to URL have the Web commands' prompts.
    addItemMenuStrings();
    addWebCommandStrings();
  });
}
