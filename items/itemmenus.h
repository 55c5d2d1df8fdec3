// The commands a right click on an item row offers, by the item's kind.
// The window holding the row answers the conditions and carries the
// commands out.
#pragma once

#include "platform/base/wintypes.h"

class CItem;
class CItemMenu;
class CRowView;

// Commands of the item menus.
enum ItemMenuCommand : UINT {
  kCmdReply = 61216,
  kCmdNewSubject = 61218,
  kCmdViewFile = 61220,
  kCmdLaunch = 61222,
  kCmdInfo = 61224,
  kCmdFyi = 61226,
  kCmdDeleteItem = 61228,
  kCmdCloseItem = 61242,
  kCmdNewFolder = 61244,
  kCmdCopyUrl = 61246,
  kCmdSaveAs = 61266,
  kCmdPrintItem = 61268,
  kCmdUnlock = 61312,
  kCmdNewSubjectInFolder = 61314,
  kCmdNewSubjectInDocument = 61316,
  kCmdAddFile = 32786,
  kCmdUpdate = 32804,
  kCmdDrop = 32813,
  kCmdMark = 32819,
  kCmdLock = 32840,
};

// Appends the item's entries to the empty popup menu.
void buildContextMenu(CItem* item, CItemMenu& menu, CRowView* view);
// The entries' texts (id + 1) and status-bar prompts (id); once.
void addItemMenuStrings();
