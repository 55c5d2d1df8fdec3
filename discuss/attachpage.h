// The first tab of the compose windows: the local files sent with a
// posting. Each file is checked against the section's size limit when it
// is picked and becomes a file item of the posting at Post.
#pragma once

#include "platform/mfc/collections.h"
#include "shell/bmplistbox.h"
#include "shell/poly.h"

class CItem;
class CReplyItem;
class CComposeWnd;

class CAttachPage : public CPolyChild {
 public:
  // What addFile did.
  enum AddResult { kNotOpened = 0, kTooLarge = 1, kAdded = 2 };
  // A display name this long or longer is painted shortened.
  static constexpr int kShortenFrom = 41;

  CAttachPage();

  void setComposeOwner(CComposeWnd* owner) { compose_ = owner; }
  int fileCount() const { return int(paths_.GetSize()); }
  const CStringArray& paths() const { return paths_; }
  // The row texts (the display names), in row order.
  CString displayName(int index) const;

  // Opens the file to check that it can be read and fits the section.
  int addFile(CString displayName, const CString& folder, const CString& fileName);
  // Splits a file dialog's result: a folder and NUL-separated names ending
  // with an empty one, or one full path (blanks and all). The number of
  // files added.
  int addDialogResult(const char* buffer, size_t size);
  // At Post: every file becomes a file item of the posting, which owns it.
  void attachFilesTo(CReplyItem* posting);
  // The name as the list paints it: 19 characters, "...", the last 18.
  static CString paintedName(const CString& name);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  afx_msg void OnAttach();
  afx_msg void OnView();
  afx_msg void OnRemove();
  afx_msg void updateButtons();
  afx_msg LRESULT OnUpdateButtons(WPARAM, LPARAM);
  afx_msg void OnDestroy();

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  class CFileList : public CBmpListBox {
   public:
    CFileList() : CBmpListBox(kRowBitmap) {}
    // Long names are painted shortened.
    int getText(int index, CString& text) override;
  };
  static constexpr UINT kRowBitmap = 155;
  void filesChanged();

  CButton attach_, view_, remove_;
  CFileList list_;
  CStringArray paths_;
  CComposeWnd* compose_ = nullptr;
};
