/*
 * Builds the right-click menu of an item row. buildContextMenu makes sure the command texts are
 * registered, asks the view for the rights, then tests the item's class from top to bottom; the
 * first branch that matches appends its whole list and returns. A right that is lacking goes into
 * the entry's flag as FALSE, and the entry is still appended. An item that matches no class leaves
 * the menu as it was.
 */
#include "items/itemmenus.h"

#include <mutex>

#include "items/contentitem.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/itemsession.h"
#include "items/replyitem.h"
#include "items/rowview.h"
#include "platform/res/stringtable.h"
#include "shell/itemmenu.h"

namespace {

// A command's string is its status-bar prompt, then after a line break the
// tip its toolbar button shows.
const ResString kMenuStrings[] = {
    {kCmdReply, "Reply to the selected message\nReply"},
    {kCmdReply + 1, "Reply..."},
    {kCmdNewSubject, "Start a new discussion\nNew Subject"},
    {kCmdNewSubject + 1, "New Subject..."},
    {kCmdViewFile, "View the selected file"},
    {kCmdViewFile + 1, "View"},
    {kCmdLaunch, "Launch the application associated with the selected file\nOpen"},
    {kCmdLaunch + 1, "Launch"},
    {kCmdInfo, "Display summary information about the selected message"},
    {kCmdInfo + 1, "Info..."},
    {kCmdFyi, "Notify others about the selected posting\nFYI"},
    {kCmdFyi + 1, "FYI..."},
    {kCmdDeleteItem, "Delete the selected item"},
    {kCmdDeleteItem + 1, "Delete"},
    {kCmdCloseItem, "Close (collapse) this entire thread of conversation\nClose"},
    {kCmdCloseItem + 1, "Close"},
    {kCmdNewFolder, "Create a container for revisable files"},
    {kCmdNewFolder + 1, "New Folder..."},
    {kCmdCopyUrl, "Copy the URL (universal resource locator) for this item to the clipboard"},
    {kCmdCopyUrl + 1, "Copy URL"},
    {kCmdSaveAs, "Save the selected item to a local file\nSave selected item"},
    {kCmdSaveAs + 1, "Save As..."},
    {kCmdPrintItem, "Print the selected item"},
    {kCmdPrintItem + 1, "Print"},
    {kCmdUnlock, "Unlock the file and abandon the changes you have made"},
    {kCmdUnlock + 1, "Unlock..."},
    {kCmdNewSubjectInFolder, "Start a new discussion under the selected folder."},
    {kCmdNewSubjectInFolder + 1, "New Subject in Folder"},
    {kCmdNewSubjectInDocument, "Start a new discussion under the selected document"},
    {kCmdNewSubjectInDocument + 1, "New Subject in Document"},
    {kCmdAddFile, "Add a file to the selected folder item"},
    {kCmdAddFile + 1, "Add File..."},
    {kCmdUpdate, "Update the selected file which you have locked"},
    {kCmdUpdate + 1, "Update..."},
    {kCmdDrop, "Drop the selected item from your view.  It is still available to others."},
    {kCmdDrop + 1, "Drop"},
    {kCmdMark, "Mark this item for review in Track window"},
    {kCmdMark + 1, "Mark"},
    {kCmdLock, "Locking a file indicates that you plan to make changes and prevents others from making changes"},
    {kCmdLock + 1, "Lock"},
};

// One flag for the whole process: the table goes in once, however many menus are opened.
std::once_flag added;

// The mark level of the nearest thread root at or above the item.
int threadMarkLevel(CItem* item) {
  // The walk starts at the item itself, so a thread root answers with its own level. It ends at
  // the first link that is no node, which covers parents that are not loaded.
  for (CItem* n = item; isNode(n); n = n->getParent())
    if (n->isThreadRoot()) return n->markLevel();
  // No thread root was reached through loaded parents: the item's own level has to do.
  return item->markLevel();
}

}  // namespace

// call_once makes this cheap to call before every menu and lets other threads wait until the
// strings are in. Should the registration throw, the next call tries again.
void addItemMenuStrings() {
  std::call_once(added, [] { platformAddStrings(kMenuStrings); });
}

// Each branch has to return, or a later class test could append a second list to the same menu.
void buildContextMenu(CItem* item, CItemMenu& menu, CRowView* view) {
  if (!item || !view) return;
  addItemMenuStrings();
  const BOOL post = view->canPost();
  const BOOL del = view->canDelete();
  // Unlike posting and deleting, closing depends on the row, so the view is given the item.
  const BOOL close = view->canClose(item);
  const WORD rights = view->sectionRights();

  // Documents are the one kind whose entries depend on a lock: who holds it decides between
  // Update, Lock and Unlock.
  if (auto* doc = dynamic_cast<CDocumentItem*>(item)) {
    CItemSession* session = view->itemSession();
    const BOOL mine = doc->isLockedByMe(session);
    menu.appendCommand(kCmdViewFile, TRUE);
    menu.appendCommand(kCmdLaunch, TRUE);
    menu.appendCommand(kCmdSaveAs, TRUE);
    menu.appendCommand(kCmdUpdate, post && mine);
    // Lock needs a document nobody has locked, the user included, so Lock and Update are not both
    // offered while isLockedByMe implies isLocked.
    menu.appendCommand(kCmdLock, post && !doc->isLocked());
    // Two ways to unlock: the user's own lock with the right to post, or anyone's lock with right
    // bit 0x80. With rights 0x80 and no posting, a document locked by someone else gets Unlock
    // TRUE but Update FALSE.
    menu.appendCommand(kCmdUnlock, (post && mine) || (doc->isLocked() && (rights & 0x80)));
    menu.appendMenuSeparator();
    menu.appendCommand(kCmdNewSubjectInDocument, post);
    menu.appendCommand(kCmdDeleteItem, del);
    menu.appendMenuSeparator();
    menu.appendCommand(kCmdCloseItem, close);
    menu.appendCheckCommand(kCmdMark, doc->markLevel() != 0, TRUE);
    menu.appendCommand(kCmdFyi, TRUE);
    menu.appendCommand(kCmdInfo, TRUE);
    menu.appendCommand(kCmdCopyUrl, TRUE);
    return;
  }
  // Revisions and plain files share one list; the file flag marks the two differences, Print and
  // Close.
  if (dynamic_cast<CRevisionItem*>(item) || dynamic_cast<CFileItem*>(item)) {
    const BOOL file = dynamic_cast<CFileItem*>(item) != nullptr;
    menu.appendCommand(kCmdViewFile, TRUE);
    menu.appendCommand(kCmdLaunch, TRUE);
    menu.appendCommand(kCmdSaveAs, TRUE);
    if (file) menu.appendCommand(kCmdPrintItem, TRUE);
    menu.appendMenuSeparator();
    // Close is listed for a file too, but its flag stays FALSE whatever the view answers.
    menu.appendCommand(kCmdCloseItem, file ? FALSE : close);
    menu.appendCommand(kCmdFyi, TRUE);
    menu.appendCommand(kCmdInfo, TRUE);
    return;
  }
  if (auto* folder = dynamic_cast<CFolderItem*>(item)) {
    menu.appendCommand(kCmdAddFile, post);
    menu.appendCommand(kCmdNewSubjectInFolder, post);
    menu.appendCommand(kCmdNewFolder, post);
    menu.appendCommand(kCmdDeleteItem, del);
    menu.appendMenuSeparator();
    menu.appendCommand(kCmdCloseItem, close);
    menu.appendCheckCommand(kCmdMark, folder->markLevel() != 0, TRUE);
    menu.appendCommand(kCmdFyi, TRUE);
    menu.appendCommand(kCmdInfo, TRUE);
    return;
  }
  // Bulletins get no Mark entry, unlike folders and documents.
  if (dynamic_cast<CBulletinItem*>(item)) {
    menu.appendCommand(kCmdNewSubject, post);
    menu.appendCommand(kCmdNewFolder, post);
    menu.appendCommand(kCmdDeleteItem, del);
    menu.appendMenuSeparator();
    menu.appendCommand(kCmdCloseItem, close);
    menu.appendCommand(kCmdFyi, TRUE);
    menu.appendCommand(kCmdInfo, TRUE);
    return;
  }
  if (dynamic_cast<CParticipantSubjectItem*>(item)) {
    // Replying has a right bit of its own, 0x04, so a user who may not start a subject may still
    // be able to reply, and the reverse.
    menu.appendCommand(kCmdReply, (rights & 0x04) != 0);
    menu.appendCommand(kCmdNewSubject, post);
    // Folders are refused here even to those who may post; the entry only keeps its place in the
    // list.
    menu.appendCommand(kCmdNewFolder, FALSE);
    menu.appendCommand(kCmdDeleteItem, del);
    menu.appendCommand(kCmdDrop, TRUE);
    menu.appendMenuSeparator();
    menu.appendCommand(kCmdCloseItem, close);
    menu.appendCheckCommand(kCmdMark, item->markLevel() != 0, TRUE);
    menu.appendCommand(kCmdFyi, TRUE);
    menu.appendCommand(kCmdInfo, TRUE);
    return;
  }
  if (dynamic_cast<CReplyItem*>(item)) {
    menu.appendCommand(kCmdReply, (rights & 0x04) != 0);
    menu.appendCommand(kCmdNewSubject, post);
    // Posting alone is not enough for a folder here: the view's root must not be personal either.
    menu.appendCommand(kCmdNewFolder, post && !view->rootIsPersonal());
    menu.appendCommand(kCmdDeleteItem, del);
    menu.appendMenuSeparator();
    menu.appendCommand(kCmdCloseItem, close);
    // The check shows the mark of the whole thread, so a reply deep inside a marked thread appears
    // checked although its own level may be 0.
    menu.appendCheckCommand(kCmdMark, threadMarkLevel(item) != 0, TRUE);
    menu.appendCommand(kCmdFyi, TRUE);
    menu.appendCommand(kCmdInfo, TRUE);
    return;
  }
  // What is left of the content items offers only its summary.
  if (dynamic_cast<CContentItem*>(item)) menu.appendCommand(kCmdInfo, TRUE);
}
