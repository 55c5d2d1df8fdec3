/*
 * Registers the texts and dialog layouts of the compose windows with the platform, so that string
 * loads by id and dialogs created by template id can find them. Constant tables hold the data:
 * kStrings the texts, one item table for each set of controls, and kTemplates the windows that use
 * those sets. addComposeResources hands them all over once, and has to run before the first text
 * is loaded or window created; CAttachPage, for one, calls it in its constructor.
 */
#include "discuss/composeresources.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "protocol/documentops.h"
#include "protocol/filecommands.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace {

// Entries containing %s are format strings for one text argument, so a reworded text must keep
// that placeholder. In captions, & marks the access key. The tab texts separate their labels with
// a bar and also end with one. The entries from 1287 to 1306 carry plain numbers, and 1296 is
// absent. The message for a file over the size limit, which the attachment page loads, is not in
// this table.
const ResString kStrings[] = {
    {kStrCancelCompose, "Are you sure you want to cancel? Any text entered will be lost."},
    {kStrParticipantsCaption, "Par&ticipants:"},
    {kStrReplyTabs, "%|Spelling|FYI|Options|Original Message|"},
    {kStrReplyTitle, "Reply"},
    {kStrSubjectCaption, "&Subject:"},
    {kStrSubjectTabs, "%|Spelling|FYI|Options|"},
    {kStrAllFiles, "All Files (*.*)"},
    {kStrAttachTitle, "Attach Files"},
    {kStrParticipantTabs, "Participants|%|Spelling|Options|"},
    {kStrInFolder, "New Subject in Folder \"%s\""},
    {kStrInDocument, "New Subject in Document \"%s\""},
    {kStrNeedSubject, "Please enter a subject for the message."},
    {kStrNeedText, "Posting must contain a text message."},
    {kStrLostCompose,
     "Connection to server has been lost, and the compose window will be closed.  Would you like your message text "
     "copied to the clipboard?"},
    {kStrNoUserInfo, "User information not available for this user."},
    {kStrNotYourself, "You may not remove yourself from the participant list."},
    {kStrAttachment, "Attachment"},
    {kStrAttachments, "Attachments"},
    {kStrNameAdded, "Name already added"},
    {kStrPostTooLong, "The message is too long to be sent.  Shorten the text or send it to fewer people."},
    {kStrNoRecipients, "Please select one or more users to FYI."},
    {kStrReplicatedParticipant, "Cannot add replicated user as a participant in the conversation."},
    {kStrFyiItemDeleted,
     "The item you are sending an FYI about has just been deleted.  You cannot send this FYI."},
    {kStrListStillComing,
     "The list of users is still arriving from the server, so the name you typed cannot be added yet.  Try "
     "again when the list shows."},
    {kStrGiveUpPost,
     "The server has not yet answered this posting.  Stop waiting for it?  It may still be stored; your text "
     "stays in this window."},
    {kStrPostUnderWay,
     "This message is still being posted, and the server has not said that it is stored.  If you close now it "
     "may not be stored, and its text will be lost.  Close anyway?"},
    {kStrStoredAfterAll,
     "The posting you stopped waiting for was stored after all.  This window closes, so that it is not posted "
     "twice."},
    {kStrStoredFilesNotSent,
     "The posting you stopped waiting for was stored after all, but its files were not sent: %s.  Send them to "
     "it now?  No drops this draft."},
    {kStrStoredFilesFailed, "The files could not be sent: the stored posting holds no place for them."},
    {kStrBadSpellLanguage, "Invalid language specification for spelling checker"},
    {kStrSpellMemory, "Spelling: Memory allocation error"},
    {kStrSpellHeader, "Spelling: Database header error"},
    {kStrSpellOpen, "Spelling: Error opening database"},
    {kStrSpellRead, "Spelling: Disk read error"},
    {kStrSpellSeek, "Spelling: Disk seek error"},
    {kStrSpellInit, "Error initializing spelling checker"},
    {kStrDictErrorHead, "Personal Dictionary Error:"},
    {1287, "disk read error"},
    {1288, "disk write error"},
    {1289, "error opening file"},
    {1290, "error closing file"},
    {1291, "memory allocation error"},
    {1292, "error creating temporary file"},
    {1293, "database header error"},
    {1294, "data error"},
    {1295, "illegal word"},
    {1297, "database is full"},
    {1298, "database not saved"},
    {1299, "word not found"},
    {1300, "could not initialize a personal dictionary database"},
    {1301, "duplicate word"},
    {1302, "database is busy"},
    {1303, "database automatically expanded"},
    {1304, "automatically deleting words"},
    {1305, "alternate word not added"},
    {1306, "Unknown error"},
    {kStrSpellerFailed, "Error invoking the speller"},
};


// Without WS_VISIBLE a page is created hidden and stays so until it is shown. DS_CONTROL lets the
// Tab key travel through the page's controls as if they belonged to the window around it.
constexpr DWORD kPanelStyle = WS_CHILD | DS_CONTROL | DS_SETFONT;
// In dialog units, the pages cover 6 to 294 across and 146 to 236 down. That fits the compose
// window of 300 by 262 and begins 6 units below the message field, which ends at 44 + 96 = 140.
// Moving or enlarging that field means moving the pages too.
constexpr short kPanelX = 6, kPanelY = 146, kPanelW = 288, kPanelH = 90;

// The subject edit and the subject label share one place. The edit starts hidden, so code that
// shows it must also hide the label. SS_NOPREFIX makes an & in a subject appear as typed.
// ES_WANTRETURN lets Enter break a line in the message, where it would otherwise press Post, the
// default button. Each caption stands before its field because its access key moves the focus to
// the next control that can take it.
const DLGITEMTABLE kComposeItems[] = {
    {"Static", "&Subject:", int(kIdSubjectCaption), 6, 6, 34, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdSubjectEdit), 42, 4, 200, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, DLGITEM_HIDDEN, nullptr},
    {"Static", "", int(kIdSubjectLabel), 42, 6, 200, 8, SS_LEFT | SS_NOPREFIX, 0, nullptr},
    {"Button", "Mar&k Discussion", int(kIdMarkBox), 6, 20, 90, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Static", "&Message:", -1, 6, 34, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdMessageEdit), 6, 44, 236, 96,
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Post", IDOK, 248, 4, 46, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 248, 22, 46, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", int(kIdComposeHelp), 248, 40, 46, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// LBS_HASSTRINGS makes the owner-drawn list keep its texts, so they can be read back by row.
// LBS_SORT must stay out: the page pairs rows with paths by index. LBS_NOTIFY is needed for the
// selection messages that enable View and Remove.
const DLGITEMTABLE kAttachItems[] = {
    {"ListBox", "", int(kIdFileList), 4, 4, 200, 80,
     LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Attach...", int(kIdAttach), 212, 4, 60, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&View", int(kIdView), 212, 22, 60, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Remove", int(kIdRemove), 212, 40, 60, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// Three columns end at 130, 230 and 284, within the page's width of 288. Neither list has
// LBS_SORT, so words and suggestions stay in the order they are added.
const DLGITEMTABLE kSpellItems[] = {
    {"Static", "M&isspelled:", -1, 4, 2, 100, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", int(kIdMisspelled), 4, 12, 126, 74, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "S&uggestions:", -1, 136, 2, 90, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", int(kIdSuggestions), 136, 12, 94, 74, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "Cor&rect", int(kIdCorrect), 236, 12, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Correct A&ll", int(kIdCorrectAll), 236, 30, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Add", int(kIdAddWord), 236, 48, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The combo box's height of 60 includes its opened list; closed, it takes about one line. Ids need
// to be unique only within one window, which is why kIdRemove can also serve the attachment page.
const DLGITEMTABLE kPickerItems[] = {
    {"Static", "Send &FYI to:", int(kIdPickerCaption), 4, 2, 100, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdNameEdit), 4, 12, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"ComboBox", "", int(kIdGroupCombo), 4, 28, 100, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, nullptr},
    {"Button", "&Add >>", int(kIdAddChosen), 110, 12, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Remove", int(kIdRemove), 110, 30, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Info...", int(kIdInfo), 110, 48, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", int(kIdChosenList), 160, 12, 124, 74,
     LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
// Automatic check boxes toggle themselves on a click, so code only has to read or set their state.
const DLGITEMTABLE kOptionItems[] = {
    {"Button", "&Anonymous", int(kIdAnonymous), 8, 8, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "Post as &Bulletin", int(kIdBulletin), 8, 24, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "Accept &replies", int(kIdAcceptReplies), 8, 40, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
};
// The read-only fields keep WS_TABSTOP, so their text can still be reached by keyboard, selected
// and copied. Access keys on the pages avoid S, K, M, P and H, which the compose window itself
// uses.
const DLGITEMTABLE kOriginalItems[] = {
    {"Static", "F&rom:", -1, 4, 4, 24, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdAuthor), 30, 2, 150, 12, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Info...", int(kIdInfo), 186, 2, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Edit", "", int(kIdOriginalText), 4, 18, 280, 68,
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};

// The FYI and Add Participants dialogs.
const DLGITEMTABLE kFyiItems[] = {
    {"Edit", "", int(kIdNameEdit), 8, 8, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"ComboBox", "", int(kIdGroupCombo), 8, 24, 100, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, nullptr},
    {"Button", "&Add >>", int(kIdAddChosen), 114, 8, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Remove", int(kIdRemove), 114, 26, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Info...", int(kIdInfo), 114, 44, 44, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", int(kIdChosenList), 164, 8, 124, 74,
     LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "Co&mment:", -1, 8, 90, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kIdComment), 8, 100, 280, 40,
     ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 126, 146, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 182, 146, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", int(kIdComposeHelp), 238, 146, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    // Last: where no one becomes a participant the dialog ends above it.
    {"Static", "The specified users will become participants in the discussion.", int(kIdParticipantsNote), 8,
     166, 280, 8, SS_LEFT, 0, nullptr},
};

// Takes the array by reference, so the count follows the table when rows are added (kComposeItems
// gives 9) and passing a mere pointer does not compile.
template <size_t N>
constexpr int countOf(const DLGITEMTABLE (&)[N]) {
  return int(N);
}

// FYI and Add Participants use the same control table and differ only in id and caption, so a
// change to kFyiItems alters both. Its last row, the participants note, ends at 166 + 8 = 174 of
// the 180 units of height. Dialog units are derived from the font, so another font or size would
// rescale the whole window.
const DLGTABLE kTemplates[] = {
    {int(kComposeTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT, 0, 20, 20,
     300, 262, "New Subject", nullptr, 8, "MS Sans Serif", kComposeItems, countOf(kComposeItems)},
    {int(kAttachPageId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8,
     "MS Sans Serif", kAttachItems, countOf(kAttachItems)},
    {int(kSpellPageId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8,
     "MS Sans Serif", kSpellItems, countOf(kSpellItems)},
    {int(kPickerPageId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8,
     "MS Sans Serif", kPickerItems, countOf(kPickerItems)},
    {int(kOptionsPageId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8,
     "MS Sans Serif", kOptionItems, countOf(kOptionItems)},
    {int(kFyiDialogId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 296, 180,
     "FYI", nullptr, 8, "MS Sans Serif", kFyiItems, countOf(kFyiItems)},
    {int(kAddParticipantsId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 296,
     180, "Add Participants", nullptr, 8, "MS Sans Serif", kFyiItems, countOf(kFyiItems)},
    {int(kOriginalPageId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8,
     "MS Sans Serif", kOriginalItems, countOf(kOriginalItems)},
};

// countOf accepts only item tables, so the templates are counted by size; there are 8 now.
int countOfTemplates() { return int(sizeof kTemplates / sizeof kTemplates[0]); }

// Initialized at compile time, so it is ready even if a static object's constructor elsewhere
// makes the first call.
std::once_flag added;

}  // namespace

// Cheap to call from every constructor that needs these resources: later calls return at once, and
// a call made while the first is still running waits for it to finish. Should the registration
// throw, the flag stays unset and the next call starts again from the beginning.
void addComposeResources() {
  std::call_once(added, [] {
    // The file texts are the file commands' own.
    addDocumentOpStrings();
    addFileCommandResources();
    platformAddStrings(kStrings);
    platformAddDialogTemplates(kTemplates, countOfTemplates());
  });
}
