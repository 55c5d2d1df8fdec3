/*
 * Maps a server status byte to a string id and gets that message to the user, through the main
 * frame if it takes the post and in a box otherwise.
 */
#include "protocol/results.h"

#include "platform/mfc/cstring.h"
#include "protocol/strings.h"
#include "shell/heldboxes.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

// 0 is not in the table and would come out as an unknown error, so callers test for success first.
UINT serverResultStringId(BYTE code) {
  switch (code) {
    case 2: case 3: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 14:
      return 1072;
    case 8: return 1076;
    case 13: case 112: return 1075;
    case 99: return 1063;
    case 102: return 1041;
    case 103: return 1040;
    case 104: return 1025;
    case 106: return 1059;
    case 107: return 1042;
    case 108: return 1064;
    case 109: return 1074;
    case 111: return 1043;
    case kStatusServerText: return 0;
    case 117: return 1143;
    case 118: return 1105;
    case 119: return 1106;
    case kStatusTimedOut: return 1050;
    default: return kUnknownResultId;
  }
}

void reportServerResult(BYTE code, HWND parent) {
  addProtocolStrings();
  UINT id = serverResultStringId(code);
  if (id == 0) return;
  if (id != kUnknownResultId) {
    // Without a main frame to take it, the message is shown here rather
    // than lost, unless the program is closing.
    if (!postToMainFrame(kShowMessage, id, 0) && !programClosing())
      showReportWhenNoQuestion(id, nullptr, kProductNameId, parent);
    return;
  }
  // The post carries only a string id, which would lose the code, so an unknown code is formatted
  // and shown here: 50 gives "Server returned error code 50."
  CString format, text;
  format.LoadString(kUnknownResultId);
  text.Format(format, unsigned(code));
  showReportWhenNoQuestion(kUnknownResultId, text, kProductNameId, parent);
}
