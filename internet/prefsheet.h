// File > Preferences: five pages on a tabbed host. Each page works on copies
// of the settings; OK checks and applies the pages that were shown, in a
// fixed order; Cancel applies nothing.
#pragma once

#include "internet/viewerspage.h"
#include "items/appearance.h"
#include "platform/mfc/cstring.h"
#include "shell/tabbedpoly.h"

// What the sheet needs of the program above it; each hook may be empty.
struct PreferencesHooks {
  // The spelling settings changed: the engine starts again with them.
  void (*restartSpellEngine)() = nullptr;
  // The toolbar options changed: a visible toolbar is made again with them.
  void (*refreshToolBar)(CWnd* frame) = nullptr;
};
void setPreferencesHooks(const PreferencesHooks& hooks);

// A page's OK step has run (kApplied) or not (kNotApplied).
enum : int { kPageApplied = 1, kPageNotApplied = 2 };

class CDisplayPage : public CPolyChild {
 public:
  static constexpr UINT kTemplateId = 1090;
  static constexpr int kSampleId = 1005;
  static constexpr int kMarkColorId = 1001;
  static constexpr int kNameColorId = 1002;
  static constexpr int kTextFontId = 1003;
  static constexpr int kDefaultsId = 1004;

  CDisplayPage();
  void okStep() { m_applied = kPageApplied; }
  void setDefaults();

  AppearancePrefs m_prefs;
  int m_applied = kPageNotApplied;

  afx_msg void OnMarkColor();
  afx_msg void OnNameColor();
  afx_msg void OnTextFont();
  afx_msg void OnDefaults();
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  void redrawSample();
};

class CSpellingPage : public CPolyChild {
 public:
  static constexpr UINT kTemplateId = 1092;
  static constexpr int kLanguageId = 2009;
  static constexpr int kDialectId = 2010;
  static constexpr int kModeId = 2011;

  CSpellingPage();
  // Takes the chosen texts and writes section "Spelling".
  void okStep();

  CString m_language;
  CString m_dialect;
  CString m_mode;
  int m_applied = kPageNotApplied;

  BOOL OnInitDialog() override;
  afx_msg void OnLanguageChange();
  DECLARE_MESSAGE_MAP()

 private:
  void fillLists(LPCSTR language);
  void selectPrefix(int id, const CString& text);
  CString selectedText(int id) const;
};

class CInternetPage : public CPolyChild {
 public:
  static constexpr UINT kTemplateId = 10022;

  CInternetPage();
  void DoDataExchange(CDataExchange* dx) override;

  CString m_telnet;
  CString m_tn3270;
  int m_tunnel = 0;  // 0 the local stack, 1 through the server
  int m_sessions = 5;
  CString m_ftpProxy;
  int m_ftpPort = 80;
  CString m_gopherProxy;
  int m_gopherPort = 80;
  CString m_httpProxy;
  int m_httpPort = 80;
};

class CNameStylePage : public CPolyChild {
 public:
  static constexpr UINT kTemplateId = 1091;
  static constexpr int kTipsId = 2147;
  static constexpr int kLabelsId = 2148;

  CNameStylePage();
  void DoDataExchange(CDataExchange* dx) override;
  void okStep() { m_applied = kPageApplied; }

  AppearancePrefs m_prefs;
  int m_applied = kPageNotApplied;
};

class CPreferencesSheet : public CTabbedPoly {
 public:
  static constexpr UINT kTemplateId = 102;
  enum Tab { kColor = 0, kSpelling = 1, kInternet = 2, kViewers = 3, kMisc = 4 };

  // Made with new; deletes itself with its window.
  explicit CPreferencesSheet(CWnd* parent);
  ~CPreferencesSheet() override;
  // Shows the sheet modally over the parent.
  BOOL run();

  CPolyChild* createPanel(int index) override;
  void OnOK() override;
  // The Help button: the help topic of the page shown (its template's
  // context), else the dialog's own.
  afx_msg void OnHelp();

  CDisplayPage m_display;
  CSpellingPage m_spelling;
  CInternetPage m_internet;
  ViewersPage m_viewers;
  CNameStylePage m_misc;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CWnd* m_parent;
  BOOL m_made[5] = {};
};

// File > Preferences...
void showPreferences(CWnd* frame);

// The spelling dialects and modes of a language (case ignored); the texts
// are static.
int spellingDialects(LPCSTR language, const char* const** list);
int spellingModes(LPCSTR language, const char* const** list);
