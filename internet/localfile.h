// Local files for the Web pane: the handler of "file" addresses without a
// host, and the sink that saves what the pane cannot show to a private
// temporary file and hands it to a viewer at the end.
#pragma once

#include "internet/protocolhandler.h"
#include "internet/contentsink.h"

class LocalFileHandler : public ProtocolHandler {
 public:
  void load(LoadRequest* request, const Link& link, LoadOwner* owner) override;
  // Reads the whole file at path into a sink; only regular files are read.
  void open(const Link& link, LoadOwner* owner, const char* path);
};

class FileSink : public ContentSink {
 public:
  // Creates the temporary file (a box when it cannot be made).
  FileSink(const Link& url, const char* contentType);
  ~FileSink() override;

  BOOL write(const BYTE* bytes, UINT count) override;
  // Closes the file and opens it for the user.
  void end() override;
  BOOL isDisplayable() override { return FALSE; }
  DataSink* resultResource() override { return nullptr; }

  CString tempPath;
  CString fileName;
  CString contentType;
  int fd = -1;
  BOOL fileOk = FALSE;
};

// Opens a local file for the user: the viewer configured for it, else the
// document viewer, else the program the desktop associates with it (started
// with the path as one argument, never through a shell).
void openFileWithViewer(const char* path, const char* name, const char* contentType);
// The document viewer step (installed by the program); TRUE when it showed
// the file.
typedef BOOL (*DocumentViewerOpen)(const char* path, const char* name);
void setDocumentViewerOpen(DocumentViewerOpen open);
