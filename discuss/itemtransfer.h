// Items leaving a list as text (Copy, the text half of a drag, Save As and
// Send As Mail share one formatter) and moving inside a Dorvel by drag and
// drop: the private drag format, the rules that allow a drop, the move
// request 43 and the job that takes its reply.
#pragma once

#include "items/itemref.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/ole/oledata.h"
#include "protocol/requests.h"

class CClientSession;
class CItem;
class CWnd;

// The formatter's buffer limit.
constexpr int kItemTextLimit = 0x8000;
// Texts of this part.
enum : UINT {
  kMoveQuestionText = 46,
  kDiscussionNameCaption = 47,
  kNewSubjectPrompt = 48,
  kMoveRefusedMsg = 1053,
  kAttachmentWord = 1109,
  kCopyTruncatedMsg = 1136,
};
constexpr int kMoveRequest = 43;

// The files Send As Mail hands on with the text.
class CAttachmentList {
 public:
  void add(const CString& path, LPCSTR name = nullptr);
  void insert(WORD position, const CString& path, LPCSTR name = nullptr);
  CStringArray paths;
  CStringArray names;
  CWordArray positions;
};

// The private drag format, registered on first use.
CLIPFORMAT getItemClipboardFormat();
// What the private format carries: the session the item belongs to and the
// item's id. Never a pointer: the data may reach another session's window.
struct CItemDragData {
  DWORD sessionSerial;
  DWORD itemId;
};
// A global block with the data for the item of the session.
HGLOBAL makeItemDragData(CClientSession* session, CItem* item);
// The item the data object names, when it comes from this session and the
// item is loaded there; null for data of another session, of the wrong
// size or naming no loaded item.
CItem* readItemFromData(COleDataObject* data, CClientSession* session);

// A GMEM_MOVEABLE | GMEM_ZEROINIT copy, null when it cannot be made.
HGLOBAL globalAllocCopy(const void* data, size_t bytes);
// Puts the text on the clipboard as CF_TEXT for the window.
BOOL copyTextToClipboard(CWnd* window, const CString& text);

// Appends the item (with threadMode 1 its replies, quoted one ">" per
// level) to the buffer; the count of characters appended, or -1 when the
// text did not fit below kItemTextLimit or an attachment could not be made
// available.
int formatItemAsText(CItem* item, CClientSession* session, int depth, int threadMode, CString& buffer,
                     BOOL withTitle, CAttachmentList* attachments);
// Edit > Copy of a list: the item, or the whole thread of an expanded
// subject; a text cut short keeps what fitted and says so (1136).
void copyItem(CItem* item, BOOL threadOpen, CClientSession* session, CWnd* window);

// May the dragged item be moved onto the target? DROPEFFECT_MOVE or 0.
DROPEFFECT canDropItemOn(CClientSession* session, CItem* dragged, CItem* target, DWORD keyState);
// The drop answers are forgotten: a drag ended or an item left the store.
void forgetDropAnswers();
// May text be dropped on the target? 1 or 0.
int canPasteItem(CClientSession* session, CItem* target);
// Moves the item onto the target after asking the user; always TRUE.
BOOL pasteItems(CClientSession* session, CItem* item, CItem* target, CWnd* window);

// The reply to request 43.
class CMoveItemJob : public CStatusJob {
 public:
  CMoveItemJob(CClientConnection* connection, CItem* item, CItem* target);

 protected:
  void onStatus(BYTE status) override;

 private:
  CItemRef item_;
  CItemRef target_;
};
