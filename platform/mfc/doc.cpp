// Documents and their templates.
#include "platform/mfc/doc.h"

#include "platform/mfc/view.h"
#include "platform/mfc/winapp.h"

// --- CDocument ----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // Views outliving their document must not reach it.
  POSITION pos = m_viewList.GetHeadPosition();
  while (pos) static_cast<CView*>(m_viewList.GetNext(pos))->m_pDocument = nullptr;
  // RemoveDocument is virtual, so a multiple-document template also drops the document from its
  // list here. A template that died first has already set this pointer to null.
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCSTR title) {
  m_strTitle = title ? title : "";
  // Frames show the new title at the next idle time.
}

// The title is what follows the last separator of either kind: in /home/u/plan.doc the last slash
// is at 7, so the title is plan.doc. Without a separator both searches give -1 and the whole path
// is used.
void CDocument::SetPathName(LPCSTR path, BOOL) {
  m_strPathName = path ? path : "";
  CString t = m_strPathName;
  int cut = std::max(t.ReverseFind('/'), t.ReverseFind('\\'));
  SetTitle(cut >= 0 ? t.Mid(cut + 1) : t);
}

void CDocument::AddView(CView* view) {
  // A view is listed once at most; adding it again changes nothing and sends no notification.
  if (!view || m_viewList.Find(view)) return;
  m_viewList.AddTail(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

// May delete the document: when the last view goes and m_bAutoDelete is set, OnChangedViewList
// closes it. Callers must not touch the document afterwards unless they cleared the flag first.
void CDocument::RemoveView(CView* view) {
  POSITION pos = m_viewList.Find(view);
  if (!pos) return;
  m_viewList.RemoveAt(pos);
  view->m_pDocument = nullptr;
  OnChangedViewList();
}

CView* CDocument::GetNextView(POSITION& pos) const { return static_cast<CView*>(m_viewList.GetNext(pos)); }

void CDocument::OnChangedViewList() {
  // The last view gone takes the document with it.
  if (m_viewList.IsEmpty() && m_bAutoDelete) OnCloseDocument();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  POSITION pos = GetFirstViewPosition();
  // GetNextView moves pos on before OnUpdate runs. A null sender leaves no view out.
  while (pos) {
    CView* v = GetNextView(pos);
    if (v != sender) v->OnUpdate(sender, hint, hintObject);
  }
}

// Leaves the title alone; OpenDocumentFile sets it once this has succeeded. The modified flag is
// cleared last, so emptying the contents cannot leave the document marked.
BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR path) {
  DeleteContents();
  SetPathName(path);
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  // Destroying the frames removes the views; the document must stay until
  // they are all gone.
  BOOL autoDelete = m_bAutoDelete;
  // Removing the last view calls OnChangedViewList, which with the flag still set would enter this
  // method again and delete the document inside the loop.
  m_bAutoDelete = FALSE;
  while (!m_viewList.IsEmpty()) {
    CView* v = static_cast<CView*>(m_viewList.GetHead());
    CFrameWnd* f = v->GetParentFrame();
    if (f && f->m_hWnd)
      f->DestroyWindow();
    else
      RemoveView(v);
    // A view still at the head after its frame was destroyed is taken out by hand, or the loop
    // would meet it again.
    if (!m_viewList.IsEmpty() && m_viewList.GetHead() == v) RemoveView(v);
  }
  m_bAutoDelete = autoDelete;
  DeleteContents();
  // With the flag set the document must come from new, and nothing may use a member after this.
  if (m_bAutoDelete) delete this;
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, extra, handlerInfo);
}

// --- CDocTemplate -------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)

CDocTemplate::CDocTemplate(UINT id, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(id), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {
  if (LPCSTR s = AfxLookupString(id)) m_strDocStrings = s;
  m_hMenuShared = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
}

CDocTemplate::~CDocTemplate() {
  // Child frames hold a copy of the menu handle, so the template has to outlive them.
  if (m_hMenuShared) ::DestroyMenu(m_hMenuShared);
  if (m_hAccelTable) ::DestroyAcceleratorTable(m_hAccelTable);
}

// Skips index line breaks, then takes the text up to the next one or the end. If the string is an
// empty first part, then Plan, then more, docName (1) starts at 1, ends at 5 and gives Plan. A
// missing part and an empty one both return FALSE.
BOOL CDocTemplate::GetDocString(CString& text, DocStringIndex index) const {
  text.Empty();
  int at = 0;
  for (int i = 0; i < int(index); ++i) {
    at = m_strDocStrings.Find('\n', at);
    if (at < 0) return FALSE;
    ++at;
  }
  int end = m_strDocStrings.Find('\n', at);
  text = end < 0 ? m_strDocStrings.Mid(at) : m_strDocStrings.Mid(at, end - at);
  return !text.IsEmpty();
}

CDocument* CDocTemplate::CreateNewDocument() {
  if (!m_pDocClass) return nullptr;
  CObject* o = m_pDocClass->CreateObject();
  auto* doc = dynamic_cast<CDocument*>(o);
  if (!doc) {
    delete o;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd*) {
  CCreateContext context;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  if (!m_pFrameClass) return nullptr;
  CObject* o = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CFrameWnd*>(o);
  if (!frame) {
    delete o;
    return nullptr;
  }
  if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) {
    // Children of one template share its menu and accelerators.
    child->m_hMenuShared = m_hMenuShared;
    child->m_hAccelTable = nullptr;
  }
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
    return nullptr;  // the frame deleted itself
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
  if (frame) frame->InitialUpdateFrame(doc, makeVisible);
}

void CDocTemplate::AddDocument(CDocument* doc) { doc->m_pDocTemplate = this; }
void CDocTemplate::RemoveDocument(CDocument* doc) {
  // A document that has since moved to another template keeps its pointer.
  if (doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

// --- CMultiDocTemplate ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CMultiDocTemplate::CMultiDocTemplate(UINT id, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                                     const CRuntimeClass* viewClass)
    : CDocTemplate(id, docClass, frameClass, viewClass) {}

CMultiDocTemplate::~CMultiDocTemplate() {
  // The documents are not deleted, just cut loose, so that their destructors do not call into a
  // dead template.
  while (!m_docList.IsEmpty()) {
    auto* d = static_cast<CDocument*>(m_docList.RemoveHead());
    d->m_pDocTemplate = nullptr;
  }
}

void CMultiDocTemplate::AddDocument(CDocument* doc) {
  CDocTemplate::AddDocument(doc);
  m_docList.AddTail(doc);
}

void CMultiDocTemplate::RemoveDocument(CDocument* doc) {
  CDocTemplate::RemoveDocument(doc);
  if (POSITION p = m_docList.Find(doc)) m_docList.RemoveAt(p);
}

CDocument* CMultiDocTemplate::GetNextDoc(POSITION& pos) const {
  return static_cast<CDocument*>(m_docList.GetNext(pos));
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible) {
  CDocument* doc = CreateNewDocument();
  if (!doc) return nullptr;
  BOOL autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;  // a failed frame must not take the document yet
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = autoDelete;
  if (!frame) {
    // No frame is left to close, so the document is deleted directly; its destructor takes it off
    // m_docList.
    delete doc;
    return nullptr;
  }
  if (path ? !doc->OnOpenDocument(path) : !doc->OnNewDocument()) {
    // The document is not deleted here: destroying the frame removes its view, and with
    // m_bAutoDelete set the last view to go deletes the document.
    frame->DestroyWindow();
    return nullptr;
  }
  if (!path) {
    CString base;
    if (!GetDocString(base, docName)) base = "Untitled";
    CString title;
    // The count goes up before use and is not lowered when a document closes: with base Plan the
    // titles run Plan1, Plan2.
    title.Format("%s%u", static_cast<LPCSTR>(base), ++m_nUntitledCount);
    doc->SetTitle(title);
  }
  // Comes last, so contents and title are in place when the frame starts its first update.
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}
