// FTP for the Web pane: the engine (one control connection per process,
// blocking calls, active transfers with a passive fallback, server kinds
// and their listings) and the loader of ftp addresses, which keeps the
// session for later addresses of the same host, saves files for a viewer
// and shows folders as pages.
#pragma once

#include <string>
#include <vector>

#include "internet/protocolhandler.h"

// --- engine ---------------------------------------------------------------------------------

enum FtpHostType {
  kFtpAutoDetect = 6000, kFtpChameleon, kFtpPcTcp, kFtpIbmPc, kFtpIbmVm, kFtpAmateur, kFtpNcsa, kFtpSiNt,
  kFtpSuperTcp, kFtpExos, kFtpUnix, kFtpVmsMultinet, kFtpVmsUcx, kFtpQvt, kFtpWindowsNt, kFtpSolaris,
  kFtpWindowsNtSi,
};

struct ListingEntry {
  std::string name;
  std::string linkTarget;
  std::string sizeText;
  std::string dateText;
  bool isDirectory = false;
};

struct DirectoryListing {
  std::string path;
  std::vector<ListingEntry> entries;  // directories first, each group in the server's order
};

class FtpSession {
 public:
  FtpSession();
  // Logs out (QUIT) and forgets itself as the open session.
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  std::string host;
  int port = -1;  // the address's own, -1 for the service's
  std::string welcomeText;
};

extern FtpSession* ftpConnection;

// port -1: the "ftp" service's port, 21 without one.
bool ftpLogin(FtpSession* session, const char* host, int port, const char* user, const char* password);
void ftpLogout();
// Into the open descriptor; -1 when the local file could not be made (the
// box names localName once the data comes). 0 done, 2 the server would not
// start it (a folder), 3 stopped (by the user, for lack of room, or the
// session ended under it), 1 any other failure. mode 0: type by the name,
// 2: I, else A.
int ftpRetrieve(FtpSession* session, int fd, const char* localName, const char* remotePath, int mode);
bool ftpList(DirectoryListing* listing, const char* path, FtpSession* session);
// The reply's class (550 for 550), 0 without a connection, -1 when the
// reply could not be read.
int ftpCommand(const std::string& command);
// Whether a reply could not be read whole since the last login or the
// last call (which clears it); a stop is no such failure.
bool ftpTakeReplyLost();
// Asks the user in the "FTP" input dialog, starting with the answer's
// text; true for OK (the answer, at most 69 characters), false for a
// cancel (the answer emptied).
bool ftpPrompt(std::string* answer, const char* prompt);

// Pieces, exposed for their tests.
// One reply of the control connection, taken line by line. A line goes on
// when its code is 1 to 99 or above 599 or its fourth character is "-";
// inside a reply a line whose code is not the reply's own goes on as well.
class FtpReplyReader {
 public:
  // Takes a line without its end; true while the reply goes on. A reply
  // may have any number of lines: nothing of them is kept.
  bool take(const std::string& line);
  // 550 for 550, else the class of the reply's code, 0 without one.
  int result() const;
  int code() const { return replyCode_; }

 private:
  int replyCode_ = 0;
  bool begun_ = false;
};
// What the user is told when the server's reply could not be read whole
// (the connection ended or failed in the middle of it, or before it came).
extern const char kFtpReplyLostText[];
// The most bytes of the server's words the message log keeps.
constexpr size_t kFtpMaxMessageLog = 64 * 1024;
// The number in the first three characters, 0 when they are not digits.
int ftpLineCode(const std::string& line);
// How many of the received control bytes make the next line (with its
// end); 0 while more are needed (more: the connection may still send).
size_t ftpLineLength(const std::string& pending, int hostType, bool more);

char ftpTransferTypeFor(const std::string& remotePath);
std::string ftpPortCommand(unsigned long hostOrderAddress, unsigned port);
bool ftpParsePasv(const std::string& reply, unsigned* port);
// One listing line; returns true when it gave an entry.
bool ftpParseListingLine(int hostType, const std::string& line, std::vector<ListingEntry>* out);
// The kind recognised from the HELP lines and the SYST line.
int ftpHostTypeFromHelp(int code, const std::vector<std::string>& helpLines, bool* askSyst);
int ftpHostTypeFromSyst(int current, const std::string& systLine);
int ftpHostType();
void setFtpHostType(int type);  // for tests; also marks it known
const char* ftpErrorText(int code);
// The HTML of a folder's page.
std::string ftpDirectoryPage(const std::string& host, const DirectoryListing& listing, const std::string& prefix,
                             const std::string* welcome);

// --- loader ---------------------------------------------------------------------------------

// String id of "Please configure your Email setting ..." (shown when the
// user's address, the anonymous password, is empty).
constexpr unsigned kFtpNeedsEmailId = 6030;

class FtpHandler : public ProtocolHandler {
 public:
  void load(LoadRequest* request, const Link& link, LoadOwner* owner) override;
};
