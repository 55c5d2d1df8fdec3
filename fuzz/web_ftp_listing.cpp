// FTP listing lines of every server kind, control bytes cut into reply lines,
// replies of one or many lines, PASV replies, HELP and SYST answers, and the
// folder page made of the entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internet/ftpclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = kFtpAutoDetect + data[0] % 17;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  DirectoryListing listing;
  listing.path = text.substr(0, text.find('\n'));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    ftpParseListingLine(kind, lines.back(), &listing.entries);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The same lines as replies of the control connection.
  FtpReplyReader reply;
  size_t taken = 0;
  while (taken < lines.size() && reply.take(lines[taken])) ++taken;
  const int result = reply.result();
  if (result != 0 && result != 550 && (result < 1 || result > 5)) __builtin_trap();
  // The received control bytes cut into lines as the engine takes them:
  // each cut is inside what is there and never empty.
  for (bool more : {true, false}) {
    std::string pending = text;
    while (!pending.empty()) {
      const size_t take = ftpLineLength(pending, kind, more);
      if (take > pending.size() || (!more && take == 0)) __builtin_trap();
      if (take == 0) break;
      pending.erase(0, take);
    }
  }
  unsigned port;
  ftpParsePasv(lines[0], &port);
  bool askSyst;
  int type = ftpHostTypeFromHelp(size > 1 ? 200 + data[1] % 400 : 214, lines, &askSyst);
  ftpHostTypeFromSyst(type, lines.back());
  ftpTransferTypeFor(listing.path);
  std::string page = ftpDirectoryPage(lines.back(), listing, "p/", &text);
  (void)page;
  return 0;
}
