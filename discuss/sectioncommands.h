// The commands of the tile band that act on a section (the Section menu,
// the tiles' right-click menu, the section keys and the web history keys),
// and the hooks through which they reach windows of the layers above.
#pragma once

#include <functional>

#include "platform/mfc/cstring.h"
#include "platform/mfc/wnd.h"

class CClientSession;
class CItem;
class CParticipantWnd;

constexpr UINT kCmdNewSubsection = 61252, kCmdManageSection = 61254, kCmdDeleteSection = 61260,
               kCmdSectionMap = 61256, kCmdClearJewels = 32842, kCmdGoToMark = 165, kCmdMarkHigh = 32831,
               kCmdMarkSection = 32833, kCmdMarkLow = 32835, kCmdUnmark = 32837, kCmdCopySectionUrl = 61248,
               kCmdWebPrevious = 6031, kCmdWebNext = 6032, kCmdAddParticipants = 1105,
               kCmdSectionPermissions = 32848, kCmdNewFolder = 61244, kCmdItemInfo = 61224;
constexpr UINT kStrDeleteSectionQuestion = 32, kStrDeleteSectionCaption = 33;

// What the administration and web windows offer the band; a command whose
// hook is not installed is greyed (the history keys do nothing).
struct SectionCommandHooks {
  std::function<void(CWnd* band, CClientSession* session, CItem* section)> newSection;
  std::function<void(CWnd* band, CClientSession* session, CItem* section)> sectionProperties;
  std::function<void(CWnd* owner, CItem* section, CClientSession* session)> permissions;
  std::function<void(CWnd* parent, CClientSession* session)> goToMark;
  // The navigation history's current address; FALSE when it is empty.
  std::function<BOOL(CString& address)> historyCurrent;
  // Shows the address in the window's web pane, with no item.
  std::function<void(CParticipantWnd* window, const CString& address, CClientSession* session)> openInWebView;
};
void setSectionCommandHooks(const SectionCommandHooks& hooks);
const SectionCommandHooks& sectionCommandHooks();

// The texts of the section commands (prompts and menu texts); once.
void addSectionCommandStrings();

// Puts text on the clipboard as CF_TEXT; FALSE when it could not.
BOOL putTextOnClipboard(CWnd* owner, const CString& text);
