/*
 * Builds a mail message as text, stores it in an outbox folder and starts a mail program for it.
 * composeMailText turns a draft into headers and base64 bodies, writeOutboxMessage puts such text
 * into a new file and reports its path, and startMailProgram passes either that path to a given
 * command or the draft's own fields to xdg-email. Draft text arrives as 1252 and is converted to
 * UTF-8 for the message. The header helpers expect flattened text, so flatten has to run before
 * quoting or encoding. One serial number is shared by message file names and part boundaries.
 */
#include "platform/mail/mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/base/kernel.h"
#include "platform/base/text1252.h"

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as a 24-bit number and emits four 6-bit digits, with "=" for missing
// bytes: the single byte "M" (0x4D) gives digits 19 and 16, hence "TQ==". A lineLength of 0 means
// no line breaks. With 76, each full line holds 19 groups, or 57 bytes.
std::string base64(const std::string& data, size_t lineLength) {
  std::string out;
  out.reserve(data.size() * 4 / 3 + data.size() / 50 + 8);
  size_t column = 0;
  for (size_t i = 0; i < data.size(); i += 3) {
    unsigned v = unsigned(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) v |= unsigned(static_cast<unsigned char>(data[i + 1])) << 8;
    if (i + 2 < data.size()) v |= unsigned(static_cast<unsigned char>(data[i + 2]));
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kBase64[v & 63] : '=';
    column += 4;
    if (lineLength && column >= lineLength) {
      out += "\r\n";
      column = 0;
    }
  }
  // A full last line already got its break in the loop and left column at 0, so output never ends
  // in an empty line.
  if (lineLength && column) out += "\r\n";
  return out;
}

// One header line's worth of text: control characters (CR and LF among
// them) become blanks, so nothing can start a header of its own.
std::string flatten(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// Control characters below 0x20 pass this test, so callers flatten the text first.
bool plainAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x7f) return false;
  return true;
}

// An unstructured header value: ASCII as it stands, else encoded words
// of UTF-8 (each short enough for a line, never splitting a character).
std::string headerText(const std::string& text1252) {
  const std::string flat = flatten(text1252);
  // Plain text containing "=?" is encoded too, since a reader could take it for an encoded word.
  if (plainAscii(flat) && flat.find("=?") == std::string::npos) return flat;
  const std::string utf8 = utf8From1252(flat.data(), flat.size());
  std::string out;
  size_t start = 0;
  while (start < utf8.size()) {
    // 45 bytes make 60 base64 characters, 72 with the framing, which is within the 75 that RFC
    // 2047 allows for one encoded word. If byte 45 continues a character, end moves back to where
    // that character starts; with 44 ASCII bytes before a two-byte letter, the first piece takes
    // 44.
    size_t end = std::min(utf8.size(), start + 45);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // Readers drop the white space between neighbouring encoded words, so this fold adds no blank
    // to the text.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(utf8.substr(start, end - start), 0) + "?=";
    start = end;
  }
  return out;
}

// A quoted string for a display name or a file name parameter.
std::string quoted(const std::string& ascii) {
  std::string out = "\"";
  for (char c : ascii) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Keeps the characters RFC 5987 allows in an extended parameter and writes other bytes as hex, so
// a blank becomes %20 and C3 A9 becomes %C3%A9. strchr also matches a zero byte, so the text must
// be flattened beforehand.
std::string percentUtf8(const std::string& utf8) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8) {
    if (isalnum(c) || strchr("!#$&+-.^_`|~", c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The recipient: a bare address stays one; a name becomes an empty
// group under that name, so the mail program asks for its address.
std::string recipient(const std::string& name1252) {
  const std::string flat = flatten(name1252);
  const bool address = flat.find('@') != std::string::npos && flat.find_first_of(" \"<>(),;:\\[]") == std::string::npos &&
                       plainAscii(flat);
  if (address) return flat;
  // A name such as Ann Lee comes out as "Ann Lee":; with the quotes protecting any commas or
  // colons in it.
  if (plainAscii(flat)) return quoted(flat) + ":;";
  return headerText(flat) + ":;";
}

// The day and month names are spelled out here because the header needs English ones whatever the
// locale. The time is UTC, which is why the offset is fixed at +0000.
std::string dateHeader() {
  char buffer[64];
  time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[t.tm_wday], t.tm_mday,
           months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

bool readWhole(const std::string& path, std::string* data) {
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Atomic, so that threads writing messages at the same time draw different numbers.
std::atomic<unsigned> outboxSerial{0};

}  // namespace

BOOL composeMailText(const MailDraft& draft, std::string* text, std::string* unreadable) {
  std::string out;
  out += "Date: " + dateHeader() + "\r\n";
  if (!draft.recipients.empty()) {
    out += "To: ";
    for (size_t i = 0; i < draft.recipients.size(); ++i) {
      if (i) out += ",\r\n ";
      out += recipient(draft.recipients[i]);
    }
    out += "\r\n";
  }
  out += "Subject: " + headerText(draft.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  std::string boundary;
  {
    char b[64];
    // All part bodies are base64, which contains neither "-" nor "_", so no body line can be
    // mistaken for this boundary.
    snprintf(b, sizeof b, "=_tesmarin_%ld_%u", long(getpid()), outboxSerial.load());
    boundary = b;
  }
  const std::string note = utf8From1252(draft.note.data(), draft.note.size());
  const std::string noteHeaders = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n";
  if (draft.files.empty()) {
    out += noteHeaders + "\r\n" + base64(note, 76);
  } else {
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + noteHeaders + "\r\n" + base64(note, 76);
    for (const MailAttachment& file : draft.files) {
      std::string data;
      // One unreadable file ends the whole composition. *text is assigned only at the end, so it
      // keeps its former content here.
      if (!readWhole(file.path, &data)) {
        if (unreadable) *unreadable = file.path;
        return FALSE;
      }
      // Without a "/" in the path rfind gives npos, and adding 1 wraps to 0, so the whole path
      // serves as the name.
      std::string name = flatten(file.name.empty() ? file.path.substr(file.path.rfind('/') + 1) : file.name);
      std::string parameter = plainAscii(name) ? "filename=" + quoted(name)
                                               : "filename*=UTF-8''" + percentUtf8(utf8From1252(name.data(), name.size()));
      out += "--" + boundary + "\r\n";
      out += "Content-Type: application/octet-stream\r\n";
      out += "Content-Disposition: attachment; " + parameter + "\r\n";
      out += "Content-Transfer-Encoding: base64\r\n\r\n";
      out += base64(data, 76);
    }
    out += "--" + boundary + "--\r\n";
  }
  *text = std::move(out);
  return TRUE;
}

// The path is returned even when the folder could not be made; writeOutboxMessage finds that out
// when it examines the folder.
std::string mailOutboxDir() {
  std::string dir = platformHomeDir() + "/outbox";
  if (fsMkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return dir;
  return dir;
}

void pruneOutbox(long maxAgeSeconds) {
  const std::string dir = mailOutboxDir();
  const time_t now = time(nullptr);
  fsListDir(dir.c_str(), [&](const std::string& name) {
    auto endsWith = [&](const char* tail) {
      const size_t n = strlen(tail);
      // The size must exceed the tail's, so a file named just ".eml" does not match.
      return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
    };
    if (!endsWith(".eml") && !endsWith(".eml.part")) return;
    const std::string path = dir + "/" + name;
    struct stat st;
    // Only plain files of ours: a link is never followed out of the folder.
    if (fsLstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return;
    if (now - st.st_mtime > maxAgeSeconds) fsUnlink(path.c_str());
  });
}

BOOL writeOutboxMessage(const std::string& text, std::string* emlPath) {
  const std::string dir = mailOutboxDir();
  struct stat st;
  // The outbox must be a folder of ours that nobody else can read.
  if (fsLstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return FALSE;
  if ((st.st_mode & 077) != 0 && fsChmod(dir.c_str(), 0700) != 0) return FALSE;
  // Messages and their attachments are not kept for ever.
  pruneOutbox(kOutboxKeepSeconds);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[96];
    // The serial rises with each attempt, so a retry always tries a different name.
    snprintf(name, sizeof name, "/%ld-%ld-%u.eml", long(time(nullptr)), long(getpid()), outboxSerial++);
    const std::string path = dir + name;
    const std::string partial = path + ".part";
    // O_EXCL makes the open fail if the name exists, so neither an old file nor a link is written
    // through.
    int fd = fsOpen(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FALSE;
    }
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      // A write may take only part of the text or be interrupted by a signal; the loop continues
      // from done in both cases.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += size_t(n);
    }
    // The data is flushed before the rename, so the final name does not appear ahead of its
    // content. A failing close counts as a failed write too.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    // The message appears under its name only once it is whole.
    if (ok && fsAccess(path.c_str(), F_OK) != 0 && fsRename(partial.c_str(), path.c_str()) == 0) {
      *emlPath = path;
      return TRUE;
    }
    fsUnlink(partial.c_str());
    // With ok still set, the content was fine but the final name was taken or the rename failed,
    // so another name is tried.
    if (!ok) return FALSE;
  }
  return FALSE;
}

std::string findOnPath(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return fsAccess(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream parts(list);
  std::string entry, folder;
  while (std::getline(parts, entry, ':')) {
    if (entry.empty()) continue;  // an empty entry would be the working folder
    // The path found is handed on as 1252 like any other.
    if (!nameFromFs(entry.c_str(), &folder)) continue;
    std::string candidate = folder + "/" + name;
    struct stat st;
    // Folders can carry the execute permission as well, hence the test for a regular file.
    if (fsStat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && fsAccess(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::string();
}

MailStart startMailProgram(const std::string& command, const std::string& emlPath, const MailDraft& draft,
                           HANDLE* process) {
  *process = nullptr;
  std::vector<std::string> args;
  if (!command.empty()) {
    args = {command, emlPath};
  } else {
    const std::string xdg = findOnPath("xdg-email");
    if (xdg.empty()) return kMailNoProgram;
    const std::string subject = flatten(draft.subject);
    // Every argument reaches the program in UTF-8, hence "--utf8".
    args = {xdg, "--utf8", "--subject", subject, "--body", draft.note};
    for (const MailAttachment& file : draft.files) {
      args.push_back("--attach");
      args.push_back(file.path);
    }
    // Only plain addresses: a name is not one, and nothing may pass as an option.
    for (const std::string& name : draft.recipients)
      if (!name.empty() && name[0] != '-' && name.find('@') != std::string::npos &&
          name.find_first_of(" \t\r\n\"<>(),;:\\") == std::string::npos)
        args.push_back(name);
  }
  // argv holds pointers into the strings of args, so args must not change from here until the
  // process is started.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  HANDLE h = platformStartProcess(argv.data(), nullptr, nullptr);
  if (!h) return kMailStartFailed;
  *process = h;
  return kMailStarted;
}
