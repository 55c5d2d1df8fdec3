#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internet/browserstatus.h"
#include "internet/contentsink.h"
#include "internet/ftpclient.h"
#include "internet/gopher.h"
#include "internet/link.h"
#include "internet/loadrequest.h"
#include "internet/localfile.h"
#include "internet/tcp.h"
#include "internet/tempfiles.h"
#include "internet/url.h"
#include "internet/webstop.h"
#include "platform/base/fsname.h"
#include "platform/mfc/dialog.h"
#include "platform/res/stringtable.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "shell/trace.h"

FtpSession* ftpConnection = nullptr;

int ftpLineCode(const std::string& line) {
  if (line.size() < 3) return 0;
  for (int i = 0; i < 3; ++i)
    if (!std::isdigit((unsigned char)line[i])) return 0;
  return std::atoi(line.substr(0, 3).c_str());
}

const char kFtpReplyLostText[] = "The FTP server's reply was cut off: the connection ended in the middle of it.";

bool FtpReplyReader::take(const std::string& line) {
  const bool first = !begun_;
  begun_ = true;
  const int code = ftpLineCode(line);
  const bool goesOn = (code >= 1 && code <= 99) || code > 599 || (line.size() >= 4 && line[3] == '-');
  // The first line with a code names the reply; each reply starts afresh,
  // so one without a code is never taken for the one before.
  if ((first || replyCode_ == 0) && code >= 100 && code <= 599) replyCode_ = code;
  return goesOn || (replyCode_ != 0 && !first && code != replyCode_);
}

int FtpReplyReader::result() const {
  if (replyCode_ == 550) return 550;
  return replyCode_ >= 100 && replyCode_ <= 599 ? replyCode_ / 100 : 0;
}

namespace {

struct Engine {
  SOCKET control = INVALID_SOCKET;
  SOCKET listener = INVALID_SOCKET;
  SOCKET data = INVALID_SOCKET;
  bool connected = false;
  int busy = 0;
  int hostType = kFtpAutoDetect;
  bool hostTypeKnown = false;
  char transferType = 'A';
  ULONG localAddress = 0;  // network order
  ULONG peerAddress = 0;   // network order
  std::string* messageLog = nullptr;
  bool logFull = false;    // the message log has taken all it keeps
  // A reply could not be read whole since this was last cleared: the
  // connection ended or failed in the middle of it, or before it came.
  bool replyLost = false;
  std::string pending;     // received control bytes not yet taken as lines
  // A socket was closed under a blocking call: what that call reads is the
  // end of the service (421).
  bool aborted = false;
  // The socket layer of the login; its sockets stay with it.
  WinsockInterface* layer = nullptr;
  int port = 21;
};
Engine engine;

void note(const std::string& text) {
  if (!engine.messageLog || engine.logFull) return;
  // A server's words of any length cost no more than this.
  if (engine.messageLog->size() + text.size() + 2 > kFtpMaxMessageLog) {
    *engine.messageLog += "...\r\n";
    engine.logFull = true;
    return;
  }
  *engine.messageLog += text + "\r\n";
}

// A failure of the FTP load told in a box, as every one is; a load the
// user stopped (or whose pane or program closed) did not fail: the status
// line tells of the stop.
void tellFailure(const std::string& text) {
  if (!webStopRequested()) AfxMessageBox(text.c_str(), MB_ICONSTOP | MB_OK);
}

// The engine's words for a socket failure: with the call's name in the
// trace, without one in the message log.
void reportSocketError(const char* call) {
  const char* text = ftpErrorText(engine.layer ? engine.layer->WSAGetLastError() : 0);
  if (!call) {
    note(text);
    return;
  }
  if (CTraceApp* app = traceApp()) app->traceIf(4, 4, "%s: %s", call, text);
}

void closeSocket(SOCKET* s) {
  if (*s == INVALID_SOCKET) return;
  // A call blocked below this one (on this socket or another) ends now.
  if (engine.layer->WSAIsBlocking()) {
    engine.layer->WSACancelBlockingCall();
    engine.aborted = true;
  }
  engine.layer->shutdown(*s, SD_BOTH);
  linger l{1, 0};
  engine.layer->setsockopt(*s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  engine.layer->closesocket(*s);
  *s = INVALID_SOCKET;
}

bool sendAll(SOCKET s, const char* data, size_t length) {
  while (length > 0) {
    int n = engine.layer->send(s, data, (int)std::min<size_t>(length, 1024), 0);
    if (n <= 0) {
      reportSocketError("send");
      return false;
    }
    data += n;
    length -= (size_t)n;
  }
  return true;
}

bool sendCommand(const std::string& text) {
  if (engine.control == INVALID_SOCKET || engine.busy) {
    note("command in progress, ignored");
    return false;
  }
  // A line end inside would make a second command of what follows.
  if (text.find_first_of("\r\n") != std::string::npos || text.size() > 4093) return false;
  std::string line = text + "\r\n";
  return sendAll(engine.control, line.data(), line.size());
}

}  // namespace

size_t ftpLineLength(const std::string& pending, int hostType, bool more) {
  // A line ends at its LF, or at a NUL.
  size_t end = pending.find_first_of(std::string("\n\0", 2));
  if (hostType == kFtpExos) {
    // This server ends long lines with a CR and one byte more; its first
    // piece of 82 bytes tells.
    if (end == std::string::npos && pending.size() < 82 && more) return 0;
    const size_t piece = end != std::string::npos && end < 82 ? end + 1 : std::min<size_t>(pending.size(), 82);
    if (piece > 80) {
      size_t cr = pending.find('\r');
      if (cr != std::string::npos && cr + 2 <= pending.size()) return cr + 2;
      if (cr != std::string::npos && more) return 0;
    }
  }
  if (end != std::string::npos) return std::min<size_t>(end + 1, 4000);
  if (pending.size() >= 4000) return 4000;
  return more ? 0 : pending.size();
}

namespace {

// One reply line, without its line end; false when none could be read
// (the line is then empty).
bool readLine(std::string* line, int* code) {
  engine.busy++;
  engine.aborted = false;
  line->clear();
  for (;;) {
    size_t take = ftpLineLength(engine.pending, engine.hostType, true);
    if (take) {
      *line = engine.pending.substr(0, take);
      engine.pending.erase(0, take);
      break;
    }
    char buffer[1024];
    // A logout under the call below empties the pending bytes.
    const std::string begun = engine.pending;
    int n = engine.control == INVALID_SOCKET ? -1 : engine.layer->recv(engine.control, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (n < 0) reportSocketError("recv");
      // Cut off by a socket closed under the call: what came of the line
      // is the service's last word.
      if (!engine.aborted || begun.empty()) {
        // A logout under this call has cleared the count already.
        if (engine.busy > 0) engine.busy--;
        return false;
      }
      *line = begun.substr(0, 4000);
      break;
    }
    engine.pending.append(buffer, (size_t)n);
  }
  if (engine.busy > 0) engine.busy--;
  while (line->size() >= 3 && (line->back() == '\r' || line->back() == '\n' || line->back() == ' ' ||
                               line->back() == '\0'))
    line->pop_back();
  *code = engine.aborted ? 421 : ftpLineCode(*line);
  return true;
}

// A whole reply, however many lines it has; its class (550 for 550), or
// -1. last gets its last line; firstLines, when given, up to kKeptLines of
// its first lines (and the first line's code in *firstCode).
constexpr size_t kKeptLines = 16;
int getReply(std::string* last = nullptr, std::vector<std::string>* firstLines = nullptr, int* firstCode = nullptr) {
  if (engine.control == INVALID_SOCKET) return 0;
  FtpReplyReader reply;
  std::string line;
  int code = 0;
  bool more = true;
  for (unsigned long count = 0; more; ++count) {
    // Lines that keep coming never block a call: the user's input, the
    // paint and the stop are handled between them now and then.
    if (count && count % 256 == 0) {
      // The reply is still being read: no command may go out meanwhile (a
      // logout under the pump has cleared the count already).
      engine.busy++;
      netPump();
      if (engine.busy > 0) engine.busy--;
      // Stopped, or the session ended under the pump: no fault of the server's.
      if (webStopRequested() || engine.control == INVALID_SOCKET) {
        if (last) last->clear();
        return -1;
      }
    }
    if (!readLine(&line, &code)) {
      // Never an earlier reply's words for this one; a stop or a session
      // closed under the call is no fault of the server's.
      if (last) last->clear();
      if (!engine.aborted && !webStopRequested()) engine.replyLost = true;
      return -1;
    }
    if (!line.empty()) note(line);
    if (firstCode && count == 0) *firstCode = code;
    if (firstLines && firstLines->size() < kKeptLines) firstLines->push_back(line);
    // Read while a socket was closed under it: the service ends here.
    if (code == 421 && engine.aborted) {
      if (last) *last = line;
      return 4;
    }
    more = reply.take(line);
  }
  if (last) *last = line;
  return reply.result();
}

int command(const std::string& text, std::string* last = nullptr) {
  if (engine.control == INVALID_SOCKET) {
    note("Not connected");
    return 0;
  }
  if (!sendCommand(text)) return -1;
  return getReply(last);
}

bool reuseAddress(SOCKET s) {
  int on = 1;
  return engine.layer->setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

SOCKET openControl(const char* host) {
  ULONG addr;
  if (isNumericHost(host)) {
    addr = engine.layer->inet_addr(host);
    if (addr == INADDR_NONE) return INVALID_SOCKET;
  } else {
    hostent* h = engine.layer->gethostbyname(host);
    if (!h || !h->h_addr_list || !h->h_addr_list[0]) {
      reportSocketError("gethostbyname");
      return INVALID_SOCKET;
    }
    std::memcpy(&addr, h->h_addr_list[0], 4);
  }
  SOCKET s = engine.layer->socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    reportSocketError("socket");
    return s;
  }
  if (!reuseAddress(s)) {
    reportSocketError("setsockopt");
    engine.layer->closesocket(s);
    return INVALID_SOCKET;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = engine.layer->htons((USHORT)engine.port);
  sa.sin_addr.s_addr = addr;
  if (engine.layer->connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    reportSocketError("connect");
    engine.layer->closesocket(s);
    return INVALID_SOCKET;
  }
  engine.peerAddress = addr;
  return s;
}

bool connectAndLogin(const char* host, const char* user, const char* password) {
  if (engine.connected) {
    note("Already connected!");
    return false;
  }
  engine.pending.clear();
  engine.replyLost = false;
  engine.control = openControl(host);
  if (engine.control == INVALID_SOCKET) return false;
  sockaddr_in local{};
  int len = sizeof local;
  if (engine.layer->getsockname(engine.control, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    closeSocket(&engine.control);
    return false;
  }
  engine.localAddress = local.sin_addr.s_addr;
  std::string last;
  int cls;
  do {
    cls = getReply(&last);
    if (last.find("(EXOS") != std::string::npos && engine.hostType == kFtpAutoDetect) engine.hostType = kFtpExos;
  } while (cls == 1);
  if (cls != 2) {
    closeSocket(&engine.control);
    tellFailure(engine.replyLost ? std::string(kFtpReplyLostText) : "Login failure: " + last.substr(0, 200));
    return false;
  }
  int on = 1;
  engine.layer->setsockopt(engine.control, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on), sizeof on);
  cls = command(std::string("USER ") + user, &last);
  if (cls == 3) cls = command(std::string("PASS ") + password, &last);
  // A server that wants an account as well: the user is asked for it
  // (an empty one when the question is cancelled).
  if (cls == 3) {
    std::string account;
    ftpPrompt(&account, "Need an account:");
    cls = command("ACCT " + account, &last);
  }
  if (cls == 2) {
    engine.connected = true;
    return true;
  }
  closeSocket(&engine.control);
  tellFailure(engine.replyLost ? std::string(kFtpReplyLostText) : "Login failure: " + last.substr(0, 200));
  return false;
}

// A data connection, actively when the server takes PORT, else passively to
// the control connection's own peer. -1 on failure.
int openDataPath(bool* passive) {
  *passive = false;
  SOCKET l = engine.layer->socket(AF_INET, SOCK_STREAM, 0);
  if (l == INVALID_SOCKET) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = engine.localAddress;
  int len = sizeof sa;
  if (engine.layer->bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      engine.layer->getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || engine.layer->listen(l, 1) != 0) {
    engine.layer->closesocket(l);
    return -1;
  }
  engine.listener = l;
  if (command(ftpPortCommand(::ntohl(engine.localAddress), engine.layer->ntohs(sa.sin_port))) == 2) return 0;
  // Refused: no listener stays open for anyone to reach.
  closeSocket(&engine.listener);
  // A connection that ended under the reply takes no more commands.
  if (engine.replyLost) return -1;
  std::string reply;
  if (command("PASV", &reply) != 2) return -1;
  unsigned port;
  if (!ftpParsePasv(reply, &port)) return -1;
  SOCKET d = engine.layer->socket(AF_INET, SOCK_STREAM, 0);
  if (d == INVALID_SOCKET) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = engine.layer->htons((USHORT)port);
  to.sin_addr.s_addr = engine.peerAddress;  // never the address the reply names
  if (engine.layer->connect(d, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    engine.layer->closesocket(d);
    return -1;
  }
  engine.data = d;
  *passive = true;
  return 0;
}

// Takes the server's data connection; only the control connection's peer.
bool acceptData() {
  for (int tries = 0; tries < 3; ++tries) {
    sockaddr_in from{};
    int len = sizeof from;
    SOCKET d = engine.layer->accept(engine.listener, reinterpret_cast<sockaddr*>(&from), &len);
    if (d == INVALID_SOCKET) return false;
    if (from.sin_addr.s_addr == engine.peerAddress) {
      if (!reuseAddress(d)) {
        engine.layer->closesocket(d);
        break;
      }
      engine.data = d;
      closeSocket(&engine.listener);
      return true;
    }
    engine.layer->closesocket(d);
  }
  closeSocket(&engine.listener);
  return false;
}

// Ends the control connection after a transfer cut short: its final
// reply would come at some time or never, so the next address logs in anew.
void dropControl() {
  closeSocket(&engine.listener);
  closeSocket(&engine.data);
  closeSocket(&engine.control);
  engine.connected = false;
  engine.pending.clear();
}

// 0 nothing done, -1 the server would not start, -2 stopped (by the user,
// for lack of room, or the session ended under it), else the final class.
// fd -1: the local file could not be made; the box names it once the data
// comes, and the data is read and dropped.
int transfer(const std::string& cmd, int fd, const char* localName, char type) {
  if (engine.control == INVALID_SOCKET) {
    note("no ctrl_skt, ignored");
    return 0;
  }
  if (engine.busy) {
    note("command in process, ignored");
    return 0;
  }
  if (type != engine.transferType) {
    command(std::string("TYPE ") + type);
    engine.transferType = type;
  }
  bool passive = false;
  if (openDataPath(&passive) != 0) {
    if (engine.replyLost) dropControl();
    return 0;
  }
  const int cls = command(cmd);
  if (cls != 1) {
    closeSocket(&engine.listener);
    closeSocket(&engine.data);
    // An unreadable answer is no refusal: the connection is over.
    if (cls < 0) {
      dropControl();
      return 0;
    }
    return -1;
  }
  if (!passive && !acceptData()) return 0;
  if (fd < 0) AfxMessageBox((std::string("Couldn't create file ") + (localName ? localName : "")).c_str(),
                            MB_ICONSTOP | MB_OK);
  char buffer[4000];
  unsigned long total = 0;
  bool writeOk = fd >= 0, noRoom = false, stopped = false;
  engine.aborted = false;
  for (;;) {
    if (engine.data == INVALID_SOCKET || engine.aborted) {
      stopped = true;
      break;
    }
    const int n = engine.layer->recv(engine.data, buffer, sizeof buffer, 0);
    if (n < 0) reportSocketError("recv");
    if (n <= 0) {
      stopped = engine.aborted || webStopRequested();
      break;
    }
    const char* p = buffer;
    for (int left = writeOk ? n : 0; left > 0;) {
      ssize_t w = ::write(fd, p, (size_t)left);
      if (w <= 0) {
        noRoom = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
        writeOk = false;
        break;
      }
      p += w;
      left -= (int)w;
    }
    total += (unsigned long)n;
    CString status;
    status.Format("received %lu bytes", total);
    browserStatus(status);
    if (noRoom) break;
    // Data that keeps coming never blocks a call: the user's input, the
    // paint and the stop are handled here.
    netPump();
    if (webStopRequested()) {
      stopped = true;
      break;
    }
  }
  if (noRoom || stopped) {
    dropControl();
    if (noRoom) AfxMessageBox(noRoomText(localName), MB_ICONSTOP | MB_OK);
    return -2;
  }
  closeSocket(&engine.data);
  int final = getReply();
  if (final < 0) {
    // Without its final word the transfer is not known to be whole.
    dropControl();
    return 0;
  }
  if (!writeOk) return 1;  // a file cut short is no success
  return final;
}

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > b) w.push_back(s.substr(b, i - b));
  }
  return w;
}

void stripSlash(std::string* name) {
  if (!name->empty() && (name->back() == '/' || name->back() == '\\')) name->pop_back();
}

// Size and date from the part before the name (UNIX-like lines).
void sizeAndDate(const std::string& before, ListingEntry* e) {
  size_t i = 0;
  int runs = 0;
  while (i < before.size() && runs < 4) {
    while (i < before.size() && before[i] != ' ') ++i;
    if (i < before.size()) ++runs;
    while (i < before.size() && before[i] == ' ') ++i;
  }
  if (runs < 4 || i >= before.size() || !std::isdigit((unsigned char)before[i])) return;
  size_t b = i;
  while (i < before.size() && std::isdigit((unsigned char)before[i])) ++i;
  long long n = std::atoll(before.substr(b, std::min<size_t>(i - b, 18)).c_str());
  long long k = (n + 512) / 1024;
  if (k < 1) k = 1;
  if (!e->isDirectory) e->sizeText = std::to_string(k) + "k";
  std::string date = before.substr(i);
  size_t s = date.find_first_not_of(' ');
  e->dateText = s == std::string::npos ? std::string() : trimRight(date.substr(s));
}

bool unixLine(int hostType, const std::string& line, std::vector<ListingEntry>* out) {
  if (line.empty()) return false;
  ListingEntry e;
  const char c = line[0];
  if (c == 'd') {
    e.isDirectory = true;
  } else if (!(c == '-' || c == 'f' || c == 'l' || hostType == kFtpSiNt)) {
    return false;
  }
  std::string body = line;
  size_t arrow = body.find(" -> ");
  if (arrow != std::string::npos) {
    e.linkTarget = body.substr(arrow + 4);
    body = body.substr(0, arrow);
  }
  body = trimRight(body);
  size_t lastBlank = body.find_last_of(" \t");
  if (lastBlank == std::string::npos) return false;
  e.name = body.substr(lastBlank + 1);
  if (e.isDirectory) stripSlash(&e.name);
  if (e.name.empty() || (e.isDirectory && (e.name == "." || e.name == ".."))) return false;
  sizeAndDate(body.substr(0, lastBlank + 1), &e);
  out->push_back(e);
  return true;
}

}  // namespace

// --- pieces ---------------------------------------------------------------------------------

int ftpHostType() { return engine.hostType; }
void setFtpHostType(int type) {
  engine.hostType = type;
  engine.hostTypeKnown = true;
}

char ftpTransferTypeFor(const std::string& remotePath) {
  std::string name = remotePath.substr(remotePath.rfind('/') == std::string::npos ? 0 : remotePath.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 'A';
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = (char)std::tolower((unsigned char)c);
  for (const char* t : {"txt", "text", "html", "uue", "htm", "rtf", "readme", "me"})
    if (ext == t) return 'A';
  return 'I';
}

std::string ftpPortCommand(unsigned long a, unsigned port) {
  char text[64];
  std::snprintf(text, sizeof text, "PORT %lu,%lu,%lu,%lu,%u,%u", (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255,
                a & 255, (port >> 8) & 255, port & 255);
  return text;
}

bool ftpParsePasv(const std::string& reply, unsigned* port) {
  size_t open = reply.find('(');
  const size_t from = open != std::string::npos ? open + 1 : reply.size() >= 4 ? 4 : reply.size();
  std::string nums = reply.substr(from);
  unsigned v[6];
  if (std::sscanf(nums.c_str(), "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  for (unsigned x : v)
    if (x > 255) return false;
  *port = v[4] * 256 + v[5];
  return *port != 0;
}

int ftpHostTypeFromHelp(int code, const std::vector<std::string>& helpLines, bool* askSyst) {
  *askSyst = false;
  int type = kFtpAutoDetect;
  if (code / 100 == 5) return kFtpAmateur;
  for (const std::string& line : helpLines) {
    if (type != kFtpAutoDetect) break;
    if (line.find("NCSA") != std::string::npos || line.find("CUTCP") != std::string::npos) {
      type = kFtpNcsa;
    } else if (line.rfind("214-PC FTP server", 0) == 0 || line.find("QVT") != std::string::npos) {
      type = kFtpQvt;
    } else {
      type = kFtpUnix;
      *askSyst = true;
    }
  }
  return type;
}

int ftpHostTypeFromSyst(int current, const std::string& line) {
  if (line.find("Windows_NT") != std::string::npos) return kFtpWindowsNt;
  if (line.find("WINDOWS NT Type: L8") != std::string::npos) return kFtpWindowsNtSi;
  if (line.find("UNIX") != std::string::npos) return kFtpUnix;
  if (line.find("MultiNet") != std::string::npos) return kFtpVmsMultinet;
  if (line.find("VMS") != std::string::npos) return kFtpVmsUcx;
  return current;
}

bool ftpParseListingLine(int hostType, const std::string& raw, std::vector<ListingEntry>* out) {
  std::string line = trimRight(raw.substr(0, std::min<size_t>(raw.size(), 180)));
  if (line.empty()) return false;
  auto dotted = [](const std::string& n) { return n == "." || n == ".."; };
  ListingEntry e;
  switch (hostType) {
    case kFtpChameleon:
    case kFtpNcsa:
    case kFtpSuperTcp: {
      e.isDirectory = line.find("<DIR>") != std::string::npos || line.find("<dir>") != std::string::npos;
      std::vector<std::string> w = words(line);
      if (w.empty()) return false;
      e.name = w[0];
      break;
    }
    case kFtpPcTcp: {
      std::string head = line.substr(0, 5);
      for (char& c : head) c = (char)std::tolower((unsigned char)c);
      e.isDirectory = head == "<dir>";
      std::vector<std::string> w = words(line.substr(0, std::min<size_t>(30, line.size())));
      if (w.empty()) return false;
      e.name = w.back();
      break;
    }
    case kFtpIbmPc: {
      e.isDirectory = line.find(" DIR ") != std::string::npos || line.find("<dir>") != std::string::npos;
      std::vector<std::string> w = words(line);
      if (w.empty()) return false;
      e.name = w.back();
      break;
    }
    case kFtpIbmVm: {
      if (line.size() < 18) return false;
      std::string head = line.substr(0, 18);
      size_t blank = head.find(' ');
      if (blank == std::string::npos) return false;
      size_t after = head.find_first_not_of(' ', blank);
      e.name = trimRight(head.substr(0, blank) + "." + (after == std::string::npos ? "" : head.substr(after)));
      break;
    }
    case kFtpAmateur: {
      if (line.find("Disk size") != std::string::npos) return false;
      bool any = false;
      for (size_t pos : {size_t(0), size_t(41)}) {
        if (raw.size() <= pos) continue;
        std::string col = trimRight(raw.substr(pos, 13));
        ListingEntry c;
        if (col.empty() || col == ".") continue;
        c.isDirectory = col.back() == '/' || col.back() == '\\';
        if (c.isDirectory) stripSlash(&col);
        if (col.empty()) continue;
        c.name = col;
        out->push_back(c);
        any = true;
      }
      return any;
    }
    case kFtpVmsMultinet:
    case kFtpVmsUcx: {
      if (line[0] == ' ') return false;
      size_t semi = line.find(';');
      if (semi == std::string::npos) return false;
      std::string before = line.substr(0, semi);
      if (before.size() > 4 && before.compare(before.size() - 4, 4, ".DIR") == 0) {
        e.isDirectory = true;
        e.name = before.substr(0, before.size() - 4);
      } else {
        e.name = line.substr(0, line.find_first_of(" \t"));
      }
      break;
    }
    case kFtpQvt: {
      std::vector<std::string> w = words(line);
      if (w.empty()) return false;
      e.name = w[0];
      e.isDirectory = e.name.back() == '/' || e.name.back() == '\\';
      if (e.isDirectory) stripSlash(&e.name);
      break;
    }
    case kFtpWindowsNt: {
      if (line.size() >= 10 && std::isdigit((unsigned char)line[0]) && std::isdigit((unsigned char)line[7]) &&
          line[8] == ' ' && line[9] == ' ') {
        size_t dir = line.find("<DIR>");
        e.isDirectory = dir != std::string::npos;
        std::vector<std::string> w = words(e.isDirectory ? line.substr(dir + 5) : line);
        if (w.empty()) return false;
        e.name = w.back();
        break;
      }
      return unixLine(hostType, line, out);
    }
    case kFtpWindowsNtSi: {
      e.isDirectory = line.rfind("d    ", 0) == 0;
      size_t start = e.isDirectory ? 5 + 51 : std::string::npos;
      if (!e.isDirectory) {
        size_t run = line.find("     ");
        if (run != std::string::npos) start = run + 5 + 51;
      }
      if (start == std::string::npos || start >= line.size()) return false;
      e.name = trimRight(line.substr(start));
      if (e.name.empty()) return false;
      out->push_back(e);
      return true;
    }
    default:
      return unixLine(hostType, line, out);
  }
  if (e.name.empty() || (e.isDirectory && dotted(e.name))) return false;
  out->push_back(e);
  return true;
}

const char* ftpErrorText(int code) {
  switch (code) {
    case 10004: return "Blocking call cancelled";
    case 10022: return "app version not supported by DLL";
    case 10024: return "no file descriptors available";
    case 10035: return "socket marked as non-blocking and SO_LINGER set not 0";
    case 10036: return "Blocking operation in progress";
    case 10038: return "descriptor is not a socket";
    case 10041: return "protocol wrong type for this socket";
    case 10043: return "specified protocol not supported";
    case 10044: return "socket type not supported for address family";
    case 10047: return "address family not supported";
    case 10048: return "address already in use";
    case 10049: return "address not available";
    case 10050: return "Network subsystem failed";
    case 10053: return "connection aborted";
    case 10054: return "connection reset";
    case 10055: return "no buffer space available";
    case 10057: return "not connected";
    case 10060: return "connection timed out";
    case 10061: return "connection refused";
    case 10064: return "host down";
    case 10065: return "host unreachable";
    case 10091: return "WinSock not present or not responding";
    case 10092: return "version of WinSock not supported";
    case 10093: return "WSA Startup not initialized";
    case 11001: return "Authoritive: Host not found";
    case 11002: return "Non-authoritive: host not found or server failure";
    case 11003: return "Non-recoverable: refused or not implemented";
    case 11004: return "Valid name, no data record for type";
  }
  static char text[24];
  std::snprintf(text, sizeof text, "error %u", (unsigned)code);
  return text;
}

// --- engine calls ---------------------------------------------------------------------------

// --- the input dialog ------------------------------------------------------------------------

namespace {

const int kPromptText = 3010, kPromptAnswer = 3020;
// The longest answer taken.
const int kMaxAnswer = 69;
const DLGITEMTABLE kInputItems[] = {
    {"Static", "&Standard Prompt:", kPromptText, 7, 7, 190, 9, SS_LEFT, 0, nullptr},
    {"Edit", "", kPromptAnswer, 7, 18, 190, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 77, 38, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kInputTemplate = {0, "DLG_INPUT", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                 0, 0, 0, 204, 59, "FTP", nullptr, 8, "MS Sans Serif", kInputItems,
                                 int(sizeof kInputItems / sizeof kInputItems[0])};

struct PromptState {
  const char* prompt;
  std::string* answer;
};

INT_PTR CALLBACK promptProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    auto* state = reinterpret_cast<PromptState*>(lParam);
    SetDlgItemTextA(dialog, kPromptText, state->prompt);
    SetDlgItemTextA(dialog, kPromptAnswer, state->answer->c_str());
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK) {
      char text[kMaxAnswer + 1] = "";
      GetDlgItemTextA(dialog, kPromptAnswer, text, sizeof text);
      *reinterpret_cast<PromptState*>(GetWindowLongPtrA(dialog, DWLP_USER))->answer = text;
    }
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool ftpPrompt(std::string* answer, const char* prompt) {
  static bool added = false;
  if (!added) {
    platformAddDialogTemplates(&kInputTemplate, 1);
    added = true;
  }
  std::string given = *answer;
  PromptState state{prompt, &given};
  if (DialogBoxParamA(nullptr, "DLG_INPUT", GetActiveWindow(), promptProc, reinterpret_cast<LPARAM>(&state)) != IDOK) {
    answer->clear();
    return false;
  }
  *answer = given;
  return true;
}

FtpSession::FtpSession() = default;

FtpSession::~FtpSession() {
  if (ftpConnection == this) ftpConnection = nullptr;
  ftpLogout();
}

bool ftpLogin(FtpSession* session, const char* host, int port, const char* user, const char* password) {
  // Listings are written to temporary files: without a folder for them
  // nothing can be shown.
  static bool prepared = false;
  if (!prepared) {
    const CString& folder = privateTempDirectory();
    if (!tempFiles || folder.IsEmpty() || fsAccess(folder, W_OK) != 0) {
      AfxMessageBox("Error initializing FTP support", MB_ICONSTOP | MB_OK);
      return false;
    }
    prepared = true;
  }
  if (!wsStartup()) return false;
  if (engine.control == INVALID_SOCKET) {
    engine.layer = socketLayer;
    session->host = host;
    session->port = port;
    if (port > 0 && port < 65536) {
      engine.port = port;
    } else {
      servent* s = engine.layer->getservbyname("ftp", "tcp");
      engine.port = s ? engine.layer->ntohs((USHORT)s->s_port) : 21;
    }
    engine.hostType = kFtpAutoDetect;
    engine.hostTypeKnown = false;
    engine.transferType = 'A';
    engine.messageLog = &session->welcomeText;
    engine.logFull = false;
    connectAndLogin(host, user, password);
    engine.messageLog = nullptr;
  }
  return engine.control != INVALID_SOCKET;
}

namespace {

// The reply to QUIT is waited for a short while only, and nothing else is
// served meanwhile: the session goes with its pane or with the program,
// and a server that stays silent must hold neither up.
constexpr DWORD kQuitReplyMs = 2000;
DWORD quitSent = 0;

BOOL quitReplyHook() {
  if (GetTickCount() - quitSent >= kQuitReplyMs) engine.layer->WSACancelBlockingCall();
  return FALSE;
}

void sayQuit() {
  if (!sendCommand("QUIT")) return;
  // Through the discussion server the reply would come as a message, which
  // this wait does not serve: the line is closed without it.
  if (engine.layer != localWinsock) return;
  FARPROC_BLOCKINGHOOK before = engine.layer->WSASetBlockingHook(quitReplyHook);
  quitSent = GetTickCount();
  getReply();
  engine.layer->WSASetBlockingHook(before);
}

}  // namespace

void ftpLogout() {
  // The session whose text it was is going.
  engine.messageLog = nullptr;
  if (!engine.layer) return;
  const bool underCall = engine.busy > 0 || engine.layer->WSAIsBlocking();
  closeSocket(&engine.listener);
  closeSocket(&engine.data);
  if (engine.control != INVALID_SOCKET) {
    engine.busy = 0;
    // Under a call that still waits for a reply a QUIT would only be read
    // as that reply: the line is just closed.
    if (!underCall) sayQuit();
    closeSocket(&engine.control);
  }
  engine.connected = false;
  engine.busy = 0;
  engine.pending.clear();
}

int ftpCommand(const std::string& text) { return command(text); }

int ftpRetrieve(FtpSession*, int fd, const char* localName, const char* remotePath, int mode) {
  std::string cmd = std::string("RETR ") + remotePath;
  if (cmd.size() > 219) return 1;
  char type = mode == 2 ? 'I' : mode == 0 ? ftpTransferTypeFor(remotePath) : 'A';
  int result = transfer(cmd, fd, localName, type);
  if (result == -1) return 2;
  if (result == -2) return 3;
  return result == 2 && fd >= 0 ? 0 : 1;
}

static void recogniseServer() {
  if (engine.hostTypeKnown) return;
  engine.hostTypeKnown = true;
  if (!sendCommand("HELP")) return;
  // The whole reply is read, whatever its length; its first lines tell.
  std::vector<std::string> lines;
  int first = 0;
  if (getReply(nullptr, &lines, &first) < 0 || lines.empty()) return;
  bool askSyst = false;
  if (engine.hostType == kFtpAutoDetect) engine.hostType = ftpHostTypeFromHelp(first, lines, &askSyst);
  if (askSyst && sendCommand("SYST")) {
    std::vector<std::string> syst;
    if (getReply(nullptr, &syst) >= 0 && !syst.empty())
      engine.hostType = ftpHostTypeFromSyst(engine.hostType, syst.front());
  }
}

bool ftpTakeReplyLost() {
  const bool lost = engine.replyLost;
  engine.replyLost = false;
  return lost;
}

bool ftpList(DirectoryListing* listing, const char* path, FtpSession* session) {
  listing->path = path;
  if (engine.control == INVALID_SOCKET) return false;
  recogniseServer();
  CString tempPath;
  int fd = tempFiles ? tempFiles->createTempFile("ftp://listing/ftp-listing.tmp", 0, &tempPath) : -1;
  if (fd < 0) return false;
  int result = transfer(std::string("LIST ") + path, fd, "ftp-listing.tmp", 'A');
  ::close(fd);
  bool ok = false;
  if (result == 2) {
    listing->entries.clear();
    FILE* in = fsFopen(tempPath, "r");
    if (in) {
      std::vector<ListingEntry> all;
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, in)) {
        std::string line(buffer);
        if (!line.empty() && line.back() != '\n' && !std::feof(in)) {
          // the rest of an overlong line is dropped
          int c;
          while ((c = std::fgetc(in)) != EOF && c != '\n') {
          }
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        ftpParseListingLine(engine.hostType, line, &all);
      }
      std::fclose(in);
      for (auto& e : all)
        if (e.isDirectory) listing->entries.push_back(e);
      for (auto& e : all)
        if (!e.isDirectory) listing->entries.push_back(e);
      ok = true;
    } else {
      note("couldn't open tmpfile for read.");
    }
  }
  fsUnlink(tempPath);
  return ok;
}

// --- loader ---------------------------------------------------------------------------------

std::string ftpDirectoryPage(const std::string& host, const DirectoryListing& listing, const std::string& prefix,
                             const std::string* welcome) {
  const std::string path = htmlEscape(listing.path);
  std::string text = "<title>file " + path + " at " + htmlEscape(host) + "</title><h1>" + path + "</h1><p>";
  const std::string& p = listing.path;
  if (p.find('/') != std::string::npos && p.size() > 1) {
    size_t last = p.rfind('/');
    std::string parent = last == 0 ? "/" : p.substr(0, last);
    text += "<a href=\"" + htmlEscape(std::string(escapeUrlText(parent.c_str()))) + "\">Up to parent</a><p>";
  }
  if (listing.entries.empty()) {
    text += "Directory is empty.";
  } else if (listing.entries[0].isDirectory) {
    text += "<b>Subdirectories:</b><br>";
  }
  bool first = true, filesBegun = false;
  for (const ListingEntry& e : listing.entries) {
    if (!e.isDirectory && !filesBegun) {
      text += "<p><b>Files:</b><br>";
      filesBegun = true;
    } else if (!first) {
      text += "<br>";
    }
    first = false;
    const std::string href = htmlEscape(prefix + std::string(escapeUrlText(e.name.c_str())));
    text += "<img src=\"prebmp:///" + std::string(e.isDirectory ? "5" : "6") + "\"><a href=\"" + href + "\">" +
            htmlEscape(e.name) + "</a><tab x=40>" + htmlEscape(e.sizeText) + "<tab x=52>" + htmlEscape(e.dateText);
  }
  if (welcome) text += "<pre>\r\n</pre><b>FTP welcome message:</b><p><pre>" + htmlEscape(*welcome);
  return text;
}

namespace {
const ResString kFtpStrings[] = {
    {kFtpNeedsEmailId, "Please configure your Email setting in File - User Info before using FTP."},
};
std::once_flag ftpStringsAdded;
}  // namespace

void FtpHandler::load(LoadRequest* req, const Link& link, LoadOwner* owner) {
  ProtocolHandler::load(req, link, owner);
  LoadRequest* const r = req;
  const std::string host(urlHost(link));
  const std::string path(urlPath(link));
  // Only a picture may answer a picture's request: no file is fetched for one.
  if (r->imageOnly()) {
    r->fail(0);
    return;
  }
  // The anonymous login gives the user's own address as its password.
  CString address;
  const CString name = getCurrentUserName(&address);
  if (name == kNoUserName) {
    // No session knows the user: nothing can be sent as the password.
    r->fail(0);
    return;
  }
  if (address.IsEmpty()) {
    r->fail(0);  // this handler is gone
    std::call_once(ftpStringsAdded, [] { platformAddStrings(kFtpStrings); });
    showMessageById(int(kFtpNeedsEmailId), int(kProductNameId), nullptr);
    return;
  }
  if (host.empty()) {
    r->fail(2);
    return;
  }
  // Every engine call below pumps messages: the request (and this handler
  // with it) may be deleted meanwhile, the session ended, the user may stop.
  BlockingLoadScope blocking;
  LoadRequest::Watch watch(r);
  ftpTakeReplyLost();
  bool fresh = false;
  int got = 1;
  // A kept session the server has meanwhile dropped gets one fresh login.
  for (int attempt = 0; attempt < 2; ++attempt) {
    fresh = false;
    if (!ftpConnection || ftpConnection->host != host || ftpConnection->port != link.number) {
      delete ftpConnection;
      ftpConnection = new FtpSession;
      fresh = true;
      setBrowserStatus((host + ": calling...").c_str());
      const bool in = ftpLogin(ftpConnection, host.c_str(), link.number, "anonymous", address);
      if (watch.gone()) return;
      if (!in) {
        delete ftpConnection;
        r->fail(0);
        return;
      }
    }
    if (watch.ended() || !ftpConnection) {
      r->fail(0);
      return;
    }
    setBrowserStatus("");
    CString tempPath;
    // Made once more before the engine is told it could not be.
    int fd = tempFiles ? tempFiles->createTempFile(link.text, 1, &tempPath) : -1;
    if (fd < 0 && tempFiles) fd = tempFiles->createTempFile(link.text, 1, &tempPath);
    if (tempPath.IsEmpty()) {
      if (fd >= 0) ::close(fd);
      r->fail(3);
      return;
    }
    got = ftpRetrieve(ftpConnection, fd, tempPath, path.c_str(), 0);
    const bool closed = fd >= 0 && ::close(fd) == 0;
    if (watch.gone()) {
      fsUnlink(tempPath);
      return;
    }
    if (got == 0 && closed) {
      openFileWithViewer(tempPath, urlFileName(link), nullptr);
      r->completed(TRUE, nullptr, FALSE);
      return;
    }
    fsUnlink(tempPath);
    if (got == 0) got = 1;  // the file could not be written whole
    if (got != 1 || fresh || fd < 0 || watch.ended() || !ftpConnection) break;
    delete ftpConnection;
  }
  if (got != 2 || watch.ended() || !ftpConnection) {
    if (!watch.ended() && ftpTakeReplyLost()) tellFailure(kFtpReplyLostText);
    r->fail(0);
    return;
  }
  FtpSession* session = ftpConnection;
  setBrowserStatus((host + ": waiting for response").c_str());
  DirectoryListing listing;
  const bool listed = ftpList(&listing, path.c_str(), session);
  if (watch.gone()) return;
  if (!listed || watch.ended() || ftpConnection != session) {
    if (!watch.ended() && ftpTakeReplyLost()) tellFailure(kFtpReplyLostText);
    r->fail(0);
    return;
  }
  setBrowserStatus("");
  ContentSink* out = createPageSink(link, FALSE);
  if (!out) {
    r->fail(0);
    return;
  }
  sink = out;
  out->setOwner(owner);
  // Entries link relative to the folder's own address.
  const std::string prefix = !path.empty() && path.back() == '/' ? "" : std::string(urlFileName(link)) + "/";
  const std::string page = ftpDirectoryPage(host, listing, prefix, fresh ? &session->welcomeText : nullptr);
  out->write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  out->end();
  DataSink* resource = out->resultResource();
  sink = nullptr;
  delete out;
  r->completed(TRUE, resource, TRUE);
}
