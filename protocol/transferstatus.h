// Files in Transit: the modeless window that lists every file transfer
// under way with its progress and cancels the one the user picks. The
// upload and download jobs write their rows while the window exists; a
// row names its transfer by the job and, for a waiting upload file, by the
// file's record, so that cancelling a waiting file takes out exactly that
// file whatever else the list holds by then.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "shell/dialog3d.h"

class CJob;

enum : UINT {
  kTransferStatusTemplate = 1073,
  kTransferListId = 6,
  kTransferCloseId = 2115,
  kTransferCancelId = 2138,
  kTransferCancelledMsg = 109,  // "File transfer cancelled by user request."
  kTransferCompleteText = 116,  // "Transfer of file %s complete."
  kTransferFailedMsg = 1111,    // "File transfer failed."
  kFileTooLargeMsg = 1061,      // "File cannot be added.  File is too large."
  kUploadCutOffMsg = 1112,      // an item is on the server without its whole file
};

// What the window asks of a transfer it lists.
class CTransferOwner {
 public:
  virtual ~CTransferOwner() = default;
  // Cancels the current file of the transfer at its next reply.
  virtual void cancelCurrent() = 0;
  // Takes a waiting file out of the queue; FALSE when it is no longer there.
  virtual BOOL dropWaiting(DWORD recordKey) { return FALSE; }
};

struct TransferRow {
  CTransferOwner* owner = nullptr;
  CString text;
  DWORD recordKey = 0;  // the upload record's key; 0 for a download
  int percent = -1;
  int kind = 0;         // 1 send, 2 receive
  BOOL current = FALSE; // the file being moved (not a waiting one)
};

// The text of a row: the kind word, a tab, the name cut to 40 characters
// with the kind word or padded towards 39 (at most 20 blanks), a tab, the
// size, a tab and the state.
CString formatTransferRow(LPCSTR kindWord, const CString& name, unsigned long size, const CString& state);
// Percentages: an upload after block n of blocks; a download of received
// bytes of a size in hundreds. At most 100; 100 for nothing to count.
int uploadPercent(DWORD block, DWORD blocks);
int downloadPercent(DWORD received, DWORD sizeHundreds);

class CTransferStatusDlg : public CDialog3D {
 public:
  CTransferStatusDlg();
  ~CTransferStatusDlg() override;

  // File > Transfer Status: the window for the parent; FALSE when it could
  // not be made.
  BOOL create(CWnd* parent);

  // One upload's files: rows are made for the whole queue the first time,
  // later only the current file's row is rewritten when its percentage
  // changed. records: (key, path, size) in queue order, the first being
  // sent.
  struct QueuedFile {
    DWORD key;
    CString path;
    DWORD size;
  };
  void formatSendRows(CTransferOwner* owner, const std::vector<QueuedFile>& records, DWORD block, DWORD blocks);
  void formatRecvRow(const CString& name, DWORD sizeHundreds, DWORD received, CTransferOwner* owner);
  // Rows leave: every row of a transfer, the row of one upload record, or
  // the row at an index.
  void removeOwnerRows(CTransferOwner* owner);
  void removeRecordRow(CTransferOwner* owner, DWORD recordKey);
  void removeRow(int index);

  // The selected row (-1 none) and the cancel of it: a receive row or the
  // current send row cancels at the transfer's next reply, a waiting send
  // row leaves its queue at once.
  void select(int index);
  int selected() const { return selected_; }
  void cancelSelected();

  const std::vector<TransferRow>& rows() const { return rows_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { cancelSelected(); }
  void PostNcDestroy() override;
  afx_msg void OnClose();
  afx_msg void OnCloseButton();
  afx_msg void OnCancelButton();
  afx_msg void OnSelChange();

 private:
  void setRowText(int index, const CString& text);
  void insertRow(int index, const TransferRow& row);
  void enableCancel();

  std::vector<TransferRow> rows_;
  int selected_ = -1;
  DECLARE_MESSAGE_MAP()
};

// The texts of the transfers.
void addTransferStrings();

// The window while it exists (made by File > Transfer Status), or null.
extern CTransferStatusDlg* transferQueueWnd;
// Opens the window, or brings the one there is forward.
void showTransferStatus(CWnd* parent);
