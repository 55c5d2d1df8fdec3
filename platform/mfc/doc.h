// Documents and document templates: a document keeps its views and hands
// commands it does not take to its template; a multiple-document template
// makes a document with an MDI child frame and a view from its classes and
// its resource id (menu, accelerators, icon and the document strings).
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/frame.h"

class CView;

// By default the last view to leave, or OnCloseDocument, deletes the document. Views are held as
// plain pointers and are not owned.
class CDocument : public CCmdTarget {
  DECLARE_DYNCREATE(CDocument)

 public:
  CDocument();
  ~CDocument() override;

  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCSTR title);
  const CString& GetPathName() const { return m_strPathName; }
  // The base version ignores addToMru.
  virtual void SetPathName(LPCSTR path, BOOL addToMru = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  POSITION GetFirstViewPosition() const { return m_viewList.GetHeadPosition(); }
  // Returns the view at pos and moves pos on; pos must not be null going in, and becomes null
  // after the last view.
  CView* GetNextView(POSITION& pos) const;
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCSTR path);
  // Closes every frame that shows the document, then deletes it.
  virtual void OnCloseDocument();
  // Called for a new, an opened and a closing document, so an override must cope with one that is
  // already empty.
  virtual void DeleteContents() {}
  virtual void OnChangedViewList();
  virtual BOOL CanCloseFrame(CFrameWnd* frame) { (void)frame; return TRUE; }

  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

  // Cleared for a while when frames are made or destroyed, so that losing a view does not delete
  // the document midway.
  BOOL m_bAutoDelete = TRUE;
  // Set by AddDocument and not owned; null when no template holds the document.
  CDocTemplate* m_pDocTemplate = nullptr;

 protected:
  CString m_strTitle;
  CString m_strPathName;
  BOOL m_bModified = FALSE;
  CPtrList m_viewList;
  DECLARE_MESSAGE_MAP()
};

class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)

 public:
  // Each value is the number of line breaks GetDocString skips, so the order must match the parts
  // of the resource string.
  enum DocStringIndex {
    windowTitle = 0,
    docName = 1,
    fileNewName = 2,
    filterName = 3,
    filterExt = 4,
    regFileTypeId = 5,
    regFileTypeName = 6
  };

  CDocTemplate(UINT idResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  ~CDocTemplate() override;

  // One of the '\n'-separated parts of the resource's string.
  virtual BOOL GetDocString(CString& text, DocStringIndex index) const;
  virtual CDocument* CreateNewDocument();
  virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
  virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) = 0;
  virtual void AddDocument(CDocument* doc);
  virtual void RemoveDocument(CDocument* doc);
  virtual POSITION GetFirstDocPosition() const = 0;
  virtual CDocument* GetNextDoc(POSITION& pos) const = 0;

  UINT m_nIDResource;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
  // Loaded by the constructor and freed by the destructor; null when loading found no menu.
  HMENU m_hMenuShared = nullptr;
  HACCEL m_hAccelTable = nullptr;
  CString m_strDocStrings;
};

class CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)

 public:
  CMultiDocTemplate(UINT idResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                    const CRuntimeClass* viewClass);
  ~CMultiDocTemplate() override;

  // A null path makes a new document titled from docName and a running number. Returns null on
  // failure.
  CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
  void AddDocument(CDocument* doc) override;
  void RemoveDocument(CDocument* doc) override;
  POSITION GetFirstDocPosition() const override { return m_docList.GetHeadPosition(); }
  CDocument* GetNextDoc(POSITION& pos) const override;

  // Keeps the documents as untyped pointers, so they must go in as CDocument pointers for the
  // casts back to hold.
  CPtrList m_docList;
  UINT m_nUntitledCount = 0;
};
