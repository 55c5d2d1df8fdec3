#include "discuss/composeresources.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "platform/ui/dialog.h"

namespace {

const ResString kStrings[] = {
    {kStrCancelCompose, "Are you sure you want to cancel? Any text entered will be lost."},
    {kStrParticipantsCaption, "Par&ticipants:"},
    {kStrFileTooBig, "File %s is too big for this section."},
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
    {kStrTooManyFiles, "Too many files are selected."},
    {kStrLostCompose,
     "Connection to server has been lost, and the compose window will be closed.  Would you like your message text "
     "copied to the clipboard?"},
    {kStrNoUserInfo, "User information not available for this user."},
    {kStrNotYourself, "You may not remove yourself from the participant list."},
    {kStrAttachment, "Attachment"},
    {kStrAttachments, "Attachments"},
    {kStrNameAdded, "Name already added"},
    {kStrPostTooLong, "The message is too long to be sent.  Shorten the text or send it to fewer people."},
    {kStrFileUnreadable, "File \"%s\" could not be read."},
    {kStrBadSpellLanguage, "Invalid language specification for spelling checker"},
    {kStrSpellMemory, "\"Spelling: Memory allocation error\""},
    {kStrSpellHeader, "\"Spelling: Database header error\""},
    {kStrSpellOpen, "\"Spelling: Error opening database\""},
    {kStrSpellRead, "\"Spelling: Disk read error\""},
    {kStrSpellSeek, "\"Spelling: Disk seek error\""},
    {kStrSpellInit, "\"Error initializing spelling checker\""},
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

std::once_flag added;

}  // namespace

void addComposeResources() {
  std::call_once(added, [] { platformAddStrings(kStrings); });
}
