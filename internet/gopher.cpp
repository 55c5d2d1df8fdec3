/*
 * Fetches one gopher item with blocking reads inside a single call of load and hands it to a sink.
 * The address path gives the item type and the selector; a search item first asks for keywords
 * through searchPrompt. Text and menus come line by line from LineReader and are turned into HTML,
 * while pictures and files pass on as raw bytes. Messages are handled during the transfer, so the
 * request and the handler may be deleted in mid-load, and load asks its watch before it goes on
 * with them.
 */
#include "internet/gopher.h"

#include <cstring>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/link.h"
#include "internet/loadrequest.h"
#include "internet/localfile.h"
#include "internet/tcp.h"
#include "internet/url.h"
#include "internet/webstop.h"
#include "platform/help/winhelp.h"
#include "platform/mfc/dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/winuser.h"
#include "internet/contentsink.h"

namespace {

// The "Gopher Search" dialog: the keywords in edit 1008.
const int kSearchDialogId = 134;
const int kKeywordsEdit = 1008;
const int kHelpButton = 57669;
const DLGITEMTABLE kSearchItems[] = {
    {"Static", "&Enter search keywords:", -1, 7, 7, 150, 9, SS_LEFT, 0, nullptr},
    {"Edit", "", kKeywordsEdit, 7, 18, 190, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 7, 38, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 77, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", kHelpButton, 147, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The dialog's id doubles as the help context that searchProc passes to WinHelp, so a new number
// changes the help topic too.
const DLGTABLE kSearchTemplate = {kSearchDialogId, nullptr,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0,
                                  204, 59, "Gopher Search", nullptr, 8, "MS Sans Serif", kSearchItems,
                                  int(sizeof kSearchItems / sizeof kSearchItems[0])};

// Works on the string that searchDialog passes as the creation parameter: it is kept in DWLP_USER
// from WM_INITDIALOG until OK writes into it. Cancel leaves it untouched. FALSE hands a message
// back to the dialog manager.
INT_PTR CALLBACK searchProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK) {
      // Longer input is cut to 255 characters and the ending zero.
      char text[256] = "";
      GetDlgItemTextA(dialog, kKeywordsEdit, text, sizeof text);
      *reinterpret_cast<std::string*>(GetWindowLongPtrA(dialog, DWLP_USER)) = text;
    }
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == kHelpButton) {
    WinHelpA(dialog, platformDefaultHelpFile().c_str(), HELP_CONTEXT, kSearchDialogId);
    return TRUE;
  }
  return FALSE;
}

// The string is emptied first, so a cancel, or a dialog that could not be made, leaves no old
// keywords behind. It must live until the modal dialog returns, as searchProc writes through the
// pointer.
bool searchDialog(std::string* keywords) {
  keywords->clear();
  HWND owner = GetActiveWindow();
  return DialogBoxIndirectParamA(nullptr, &kSearchTemplate, owner, searchProc, reinterpret_cast<LPARAM>(keywords)) ==
         IDOK;
}

GopherSearchPrompt searchPrompt = searchDialog;

// Lines of the answer, from a buffer that holds up to 255 bytes.
struct LineReader {
  TcpConnection* connection;
  char buffer[256];
  int fill = 0;
  long* received;

  // Gives the next line without its line end; false once the connection has ended and the buffer
  // is used up. Without a line feed in the buffer the whole content is handed out as a line, so a
  // very long line comes in pieces of 200 to 255 bytes and a last line needs no line end.
  bool next(std::string* line) {
    // Fills up to at least 200 bytes before looking for a line end, so shorter lines are not split
    // just because they arrived in several packets.
    while (fill < 200) {
      int n = 0;
      if (!connection->read(buffer + fill, &n, 255 - fill) || n <= 0) break;
      fill += n;
      *received += n;
    }
    if (fill == 0) return false;
    char* lf = static_cast<char*>(std::memchr(buffer, '\n', (size_t)fill));
    // For "ab", CR, LF the line feed is at 3: take is 4, length starts at 3 and drops to 2 with
    // the CR. A CR without a line feed after it stays in the text.
    int take = lf ? int(lf - buffer) + 1 : fill;
    int length = lf ? take - 1 : take;
    if (lf && length > 0 && buffer[length - 1] == '\r') --length;
    line->assign(buffer, (size_t)length);
    // The source and target overlap, hence memmove. What remains is the start of the following
    // line.
    std::memmove(buffer, buffer + take, (size_t)(fill - take));
    fill -= take;
    return true;
  }
};

// The number becomes the prebmp address of the icon in front of a menu entry. Types that load
// refuses still get one, since a menu may list them.
int pictureFor(char type) {
  switch (type) {
    case '0': return 6;
    case '1': return 5;
    case '7': return 4;
    case '5': case '9': return 7;
    case ';': return 3;
    case 'g': case 'G': case 'i': case 'I': return 2;
    default: return 8;
  }
}

void writeText(ContentSink* sink, const std::string& text) {
  sink->write(reinterpret_cast<const BYTE*>(text.data()), (UINT)text.size());
}

void showReceived(long received) {
  CString status;
  status.Format("received %ld bytes", received);
  setBrowserStatus(status);
}

}  // namespace

void setGopherSearchPrompt(GopherSearchPrompt prompt) { searchPrompt = prompt ? prompt : searchDialog; }

// The quote is replaced too, because results also go into attribute values; those must stand in
// double quotes, as an apostrophe passes unchanged. Escaping a text twice would turn its entities
// into visible text.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string gopherUnsupportedText(char type) {
  std::string text = "Cannot load gopher documents of type ";
  switch (type) {
    case '2': return text + "CSO phone-book";
    case '4': return text + "BinHex Macintosh file";
    case '6': return text + "uuencoded file";
    case '8': return text + "telnet session";
    case ';': return text + "video/mpeg";
    case 'T': return text + "tn3270 session";
  }
  return text + "'" + htmlEscape(std::string(1, type)) + "'";
}

// For type 1, text Files, selector /pub, a host and port 70, the link's part after the host
// becomes ":70/1/pub". The type stands right after the slash because load reads it back from
// there. Missing host or port fields are simply left out.
std::string gopherMenuEntry(const std::string& line) {
  size_t tab = line.find('\t');
  if (line.empty() || tab == std::string::npos || tab == 0) return std::string();
  const char type = line[0];
  const std::string display = line.substr(1, tab - 1);
  // Selector, host, port, and possibly more; each ends at a tab or the end.
  std::vector<std::string> fields;
  size_t at = tab + 1;
  // Runs at least once, so fields[0] exists even when the line ends right after its first tab; the
  // selector is then empty.
  for (;;) {
    size_t end = line.find('\t', at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  static const char hex[] = "0123456789abcdef";
  std::string selector;
  for (unsigned char c : fields[0]) {
    // Also the bytes that would end the attribute or the tag.
    if (c <= 0x20 || c >= 0x80 || c == '"' || c == '<' || c == '>' || c == '&') {
      selector += '%';
      selector += hex[c >> 4];
      selector += hex[c & 15];
    } else {
      selector += char(c);
    }
  }
  std::string entry = "<img src=\"prebmp:///" + std::to_string(pictureFor(type)) + "\"><a href=\"gopher://";
  if (fields.size() > 1) entry += htmlEscape(std::string(escapeUrlText(fields[1].c_str())));
  if (fields.size() > 2) entry += ":" + htmlEscape(std::string(escapeUrlText(fields[2].c_str())));
  entry += "/";
  entry += htmlEscape(std::string(1, type));
  entry += selector + "\">" + htmlEscape(display) + "</a><p>";
  return entry;
}

void GopherHandler::load(LoadRequest* req, const Link& target, LoadOwner* owner) {
  ProtocolHandler::load(req, target, owner);
  LoadRequest* const r = req;
  Link link = target;
  const std::string host(urlHost(link));
  std::string path(urlPath(link));
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  if (host.empty()) {
    r->fail(0);
    return;
  }
  // The path "1/pub", its leading slash already removed, gives type 1 and selector "/pub". An
  // empty path asks for the server's top menu, which is type 1 with an empty selector.
  char type = '1';
  std::string selector;
  if (!path.empty()) {
    type = path[0];
    selector = path.substr(1);
  }
  // The request is a single line, so a line end inside the selector would finish it early and send
  // the rest as something else.
  if (selector.find_first_of("\r\n") != std::string::npos) {
    r->fail(0);
    return;
  }
  const bool imageOnly = r->imageOnly() != 0;
  // strchr also finds the ending zero of the list, so a zero type needs its own test.
  if (std::strchr(kGopherTypes, type) == nullptr || type == '\0') {
    // The text is built before fail, and only locals are used after it.
    const std::string text = gopherUnsupportedText(type);
    r->fail(0);  // this handler is gone
    if (!imageOnly) AfxMessageBox(text.c_str());
    return;
  }
  // Only a picture may answer a picture's request.
  if (imageOnly && type != 'g' && type != 'G' && type != 'i' && type != 'I') {
    r->fail(0);
    return;
  }

  // Every read below may pump messages: the request (and this handler with
  // it) may be deleted meanwhile, or the user may stop.
  BlockingLoadScope blocking;
  LoadRequest::Watch watch(r);
  // Between pieces that keep coming: the user's input, and whether to go on.
  auto goOn = [&] {
    // The pump comes before the tests, since it is what can delete the request or take in the
    // user's stop.
    netPump();
    return !watch.gone() && !watch.ended() && !blocking.stopped();
  };
  setBrowserStatus((host + ": calling...").c_str());
  TcpConnection connection;
  const bool connected = connection.connect(host.c_str(), link.number == -1 ? 70 : link.number);
  // This test has to precede the one for a failed connect, because fail needs a living request.
  if (watch.gone()) return;
  if (!connected) {
    r->fail(connection.lastError);
    return;
  }
  setBrowserStatus((host + ": calling...connected").c_str());

  if (type == '7') {
    std::string keywords;
    if (!searchPrompt || !searchPrompt(&keywords) || keywords.empty() ||
        keywords.find_first_of("\r\n") != std::string::npos) {
      r->fail(0);
      return;
    }
    // A search sends selector, tab and keywords. The keywords are also added to the local link, so
    // the page's address names this search and the heading test below finds its question mark.
    std::string line = selector + "\t" + keywords + "\r\n";
    connection.write(line.data(), (int)line.size());
    link.text += "?";
    link.text += keywords.c_str();
  } else {
    std::string line = selector + "\r\n";
    connection.write(line.data(), (int)line.size());
  }
  setBrowserStatus((host + ": waiting for response").c_str());

  long received = 0;
  ContentSink* out = nullptr;
  if (type == '0' || type == '1' || type == '7') {
    out = createPageSink(link, FALSE);
    if (!out) {
      r->fail(0);
      return;
    }
    sink = out;
    out->setOwner(owner);
    LineReader reader{&connection, {}, 0, &received};
    std::string line;
    int count = 0;
    if (type == '0') {
      writeText(out, "<pre>");
      // A line with a lone dot ends the text, as does the end of the connection.
      while (reader.next(&line) && line != ".") {
        writeText(out, htmlEscape(line) + "\r\n");
        if (++count % 8 == 0) {
          r->completed(FALSE, out->resultResource(), TRUE);
          showReceived(received);
          if (!goOn()) break;
        }
      }
      if (count == 0) writeText(out, "</pre><i>No data in document");
    } else {
      const CString& text = link.text;
      // The search starts at the second character, so a question mark in first place does not
      // count.
      const bool search = text.GetLength() > 1 && std::strchr(static_cast<const char*>(text) + 1, '?') != nullptr;
      writeText(out, search ? "<h1>Gopher Search Result</h1><p>" : "<h1>Gopher Menu</h1><p>");
      while (reader.next(&line) && line != ".") {
        std::string entry = gopherMenuEntry(line);
        // Lines that give no entry are not counted, so a menu made of nothing else still ends with
        // the message about no items.
        if (entry.empty()) continue;
        // Tested before the entry is written, so the first report comes with the heading alone and
        // later ones after each eight entries.
        if (count % 8 == 0) {
          r->completed(FALSE, out->resultResource(), TRUE);
          if (!goOn()) break;
        }
        writeText(out, entry);
        ++count;
      }
      if (count == 0) writeText(out, "No items in menu");
    }
  } else {
    // The first ten bytes decide the sink for pictures, whatever the type letter says: a JFIF file
    // has that word at offset 6, just inside these ten.
    char head[10];
    int have = 0;
    if (type == 'g' || type == 'G' || type == 'i' || type == 'I') {
      while (have < 10) {
        int n = 0;
        if (!connection.read(head + have, &n, 10 - have) || n <= 0) break;
        have += n;
      }
      if (have < 10) {
        r->fail(4);
        return;
      }
      received += have;
      if (std::memcmp(head + 6, "JFIF", 4) == 0) {
        // JPEG data goes to a file sink, which cannot serve a request for a picture within a page.
        if (imageOnly) {
          r->fail(0);
          return;
        }
        out = new FileSink(link, nullptr);
      } else {
        out = createGifSink(link);
      }
    } else {
      out = new FileSink(link, nullptr);
    }
    if (!out) {
      r->fail(0);
      return;
    }
    sink = out;
    out->setOwner(owner);
    // These bytes are already taken from the connection; without them the picture would lack its
    // beginning. For types 5 and 9 have is still 0.
    if (have) out->write(reinterpret_cast<const BYTE*>(head), (UINT)have);
    char buffer[4096];
    int n = 0;
    while (connection.read(buffer, &n, sizeof buffer) && n > 0) {
      received += n;
      showReceived(received);
      // A sink that takes no more ends the loop without a failure: the load is then completed
      // below with what has arrived.
      if (!out->write(reinterpret_cast<const BYTE*>(buffer), (UINT)n)) break;
      r->completed(FALSE, out->resultResource(), TRUE);
      if (!goOn()) break;
    }
  }
  // Comes before all else after the loops, since the sink, the request and the members may no
  // longer exist.
  if (watch.gone()) return;
  connection.close();
  if (watch.ended() || blocking.stopped()) {
    r->fail(0);  // "Request canceled"; this handler is gone
    return;
  }
  out->end();
  // Taken after end and before the sink is deleted; the resource has to outlive its sink, as it is
  // reported afterwards.
  DataSink* resource = out->resultResource();
  sink = nullptr;
  delete out;
  if (type == '1' || type == '7') setBrowserStatus("");
  // Pages report TRUE in any case, pictures and files only when the sink left a resource.
  const bool binary = !(type == '0' || type == '1' || type == '7');
  r->completed(TRUE, resource, binary ? resource != nullptr : TRUE);
}
