// The popup menus that item windows fill with commands: each command's text
// is the string after its status-bar prompt in the string table (id + 1).
#pragma once

#include "platform/mfc/menu.h"
#include "platform/mfc/wnd.h"

class CItemMenu : public CMenu {
 public:
  // An empty popup menu, destroyed with the object.
  CItemMenu();

  BOOL appendCommand(UINT commandId, BOOL enabled);
  BOOL appendCheckCommand(UINT commandId, BOOL checked, BOOL enabled);
  BOOL appendCommandString(UINT commandId, UINT stringId, BOOL enabled);
  BOOL appendMenuSeparator();
  // Tracks the menu with the right button at a point of the window's client
  // area; the window gets the chosen command.
  BOOL trackAt(CWnd* window, POINT point);
};
