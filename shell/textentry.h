// The one-line text prompt that dialogs use to ask for a name.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/ctrl.h"
#include "platform/mfc/dialog.h"

constexpr UINT kTextEntryTemplateId = 9101;
constexpr int kTextEntryPromptId = 1001;
constexpr int kTextEntryEditId = 2041;

class CTextEntryDlg : public CDialog {
 public:
  explicit CTextEntryDlg(CWnd* parent = nullptr);

  // The setters only fill members, which are copied to the controls when the dialog opens, so call
  // them before DoModal().
  void setCaption(const CString& caption) { m_caption = caption; }
  void setPrompt(const CString& prompt) { m_prompt = prompt; }
  void setText(const CString& text) { m_text = text; }
  // Holds the entered text only after DoModal() returned IDOK; after Cancel it is still the one
  // from setText().
  const CString& getText() const { return m_text; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

  CString m_text;
  CString m_prompt = "&Enter text";
  CString m_caption = "Text Entry";
  CStatic m_promptCtl;
};
