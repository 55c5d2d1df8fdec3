// tesmarin-auto: drives a running Tesmarin of the same user through its
// automation socket. With --connect it opens its own session (the
// password is read from the terminal, or from standard input when that is
// not a terminal; never from the command line); without it, it works in a
// Dorvel the user has open (--dorvel picks one by name). When no program
// answers, the one the per-user registry names is started with
// -Automation and waited for.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ole/autoframe.h"

// Turns one command line into named calls on a program at the other end of a Unix stream socket
// and prints the answers. main parses the options, checks that the texts fit, gets a connected
// descriptor, and has Client create the application object from which the Dorvel is then opened or
// found. Client owns the descriptor and does the framing, serial numbers and text conversion.
// Session sits on top of it, turns a failing status into a message and holds the two main handles.
// Objects travel as integer handles with 0 for none, and the handle one call returns is the object
// the next call is made on.
extern char** environ;

using namespace autoipc;

namespace {

// The program's texts are Windows-1252 and the terminal's are UTF-8: the
// tool converts where it meets the program, so what is typed here reaches
// other users as typed. Bytes that are not UTF-8 are the program's own
// already (a script may hand them over as they are).
std::string toProgram(const std::string& s) {
  // A character without a place in the code page becomes '?', which fitsProgram notices because
  // the way back gives another text. The two bytes C3 A9 (é) become the one byte E9, while a lone
  // E9 is not UTF-8 and passes unchanged.
  return isWellFormedUtf8(s.data(), s.size()) ? utf8To1252(s.data(), s.size(), '?') : s;
}
std::string fromProgram(const std::string& s) { return utf8From1252(s.data(), s.size()); }
// Refuses, in words, a text the program's code page cannot hold rather than
// sending another one in its place; a text named by what it is (the
// password, a message's text) is not repeated.
bool fitsProgram(const std::string& s, const char* what = nullptr) {
  // Converting there and back is the test: a euro sign survives as byte 80, a Greek alpha comes
  // back as '?' and differs. Bytes that are not UTF-8 pass, because toProgram leaves them alone.
  if (!isWellFormedUtf8(s.data(), s.size()) || fromProgram(toProgram(s)) == s) return true;
  const std::string named = what ? std::string(what) : "\"" + s + "\"";
  fprintf(stderr, "tesmarin-auto: %s has a character the program's code page (Windows-1252) cannot hold\n",
          named.c_str());
  return false;
}

const char kUsage[] =
    "usage: tesmarin-auto [--connect DEFINITION --user NAME | --dorvel NAME] COMMAND [ARGS]\n"
    "  sections                       the sections of the Dorvel, as paths\n"
    "  read SECTION [SUBJECT]         the subjects of a section, or the messages of one\n"
    "  post SECTION SUBJECT           posts a subject; its text comes from standard input\n"
    "  search WORDS                   the subjects a search finds\n"
    "  call MEMBER [ARG...]           calls a member of the Dorvel object (--app: of the\n"
    "                                 application); ARG is s:TEXT, h:N, l:N, b:0|1 or none\n"
    "SECTION is a path of section names joined by ':' below the Dorvel (\":\" is the Dorvel),\n"
    "or a whole path as sections prints it.\n";

// A variable that is set but empty counts as unset and the next choice is tried. TESMARIN_HOME is
// taken as it stands, XDG_CONFIG_HOME gets the folder added, and without HOME the path is relative
// to the working directory.
std::string homeDir() {
  if (const char* h = getenv("TESMARIN_HOME"); h && *h) return h;
  if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/tesmarin";
  const char* home = getenv("HOME");
  return std::string(home ? home : ".") + "/.config/tesmarin";
}

std::string socketPath() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // A relative runtime directory is passed over, since it would name another socket from each
  // working directory. With /run/user/1000 the result is /run/user/1000/tesmarin/automation.
  if (runtime && *runtime == '/') return std::string(runtime) + "/tesmarin/automation";
  return homeDir() + "/run/automation";
}

// The program the per-user registry names for the ProgID.
std::string localServer() {
  // A file that cannot be opened makes the loop run zero times, and the empty result tells
  // connectOrStart that nothing is registered.
  std::ifstream in(homeDir() + "/oleserver.ini");
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // A file with CRLF line ends leaves the \r on the line; it would keep the section header from
    // matching and become part of the program's path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Each header sets the flag anew, so a LocalServer line counts only inside its own section.
      inSection = strcasecmp(line.c_str(), "[Tesmarin.Application]") == 0;
      continue;
    }
    // The prefix is 12 characters long, so LocalServer=/opt/t/prog gives /opt/t/prog. The rest of
    // the line is used as a file name as it stands, without splitting off arguments, and the first
    // match wins.
    if (inSection && strncasecmp(line.c_str(), "LocalServer=", 12) == 0) return line.substr(12);
  }
  return std::string();
}

// Gives a connected descriptor that the caller owns, or -1 without a message, because
// connectOrStart tries repeatedly while a program is starting and a refusal is expected then.
int connectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit together with its terminating zero: where sun_path has 108 bytes, as on
  // Linux, 107 characters is the longest path taken.
  if (path.size() >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Tries the socket before anything else, so that a running program is used and no second one is
// started. When it returns -1 the reason has been printed already, and main only has to leave.
int connectOrStart() {
  const std::string path = socketPath();
  int fd = connectTo(path);
  if (fd >= 0) return fd;
  const std::string program = localServer();
  if (program.empty()) {
    fprintf(stderr, "tesmarin-auto: no program answers on %s and none is registered\n", path.c_str());
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The started program outlives this tool and must not hold its terminal or pipes: whoever reads
  // the tool's output to the end would otherwise wait for as long as the program runs.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // In a session of its own the program does not get the signals of this terminal, such as a
  // Ctrl-C meant for the tool.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string arg = "-Automation";
  char* argv[] = {const_cast<char*>(program.c_str()), arg.data(), nullptr};
  pid_t pid;
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below. It
  // does not search PATH, so the registry has to give a path.
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    fprintf(stderr, "tesmarin-auto: %s: %s\n", program.c_str(), strerror(rc));
    return -1;
  }
  // Bounded: a program that does not open its socket is given up on.
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fd = connectTo(path);
    if (fd >= 0) return fd;
  }
  fprintf(stderr, "tesmarin-auto: %s did not open %s\n", program.c_str(), path.c_str());
  return -1;
}

// One connection with one request under way at a time. It closes the descriptor when it goes, so
// it must not be copied, and Session only refers to it.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) {}
  ~Client() { close(fd_); }

  // Sends one frame and blocks until the reply with the same serial is in. The request is taken by
  // value so that the serial can be stamped on it; false means that a message has been printed.
  bool request(Request q, ReplyFrame* reply) {
    q.serial = ++serial_;
    const std::string frame = encodeRequest(q);
    size_t done = 0;
    // send may take only a part of a long frame, so the loop goes on from done. MSG_NOSIGNAL makes
    // a closed connection an error return here instead of a SIGPIPE that ends the tool without a
    // word.
    while (done < frame.size()) {
      ssize_t n = send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("the program closed the connection");
      done += size_t(n);
    }
    for (;;) {
      std::string body;
      // A negative result is a frame that is too large, 0 means that more bytes are needed, and a
      // positive one is the number of bytes used, which are then cut from the front of in_.
      long took = takeFrame(reinterpret_cast<const uint8_t*>(in_.data()), in_.size(), &body);
      if (took < 0) return fail("a frame from the program is too large");
      if (took > 0) {
        in_.erase(0, size_t(took));
        if (!decodeReply(body, reply)) return fail("a reply from the program does not decode");
        // A reply to another serial is dropped, and the bytes already received are looked through
        // again before the socket is read.
        if (reply->serial != q.serial) continue;
        return true;
      }
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("the program closed the connection");
      in_.append(buffer, size_t(n));
    }
  }

  // A member by name: false (with a message) unless the transport took it.
  bool call(int32_t object, const std::string& member, const std::vector<Value>& args, Value* result,
            int16_t* status) {
    Request q;
    q.op = kOpCallName;
    q.handle = uint32_t(object);
    q.name = member;
    q.args = args;
    // The texts are converted in the request's own copy, so the caller's arguments stay UTF-8.
    for (Value& v : q.args)
      if (v.type == kString) v.text = toProgram(v.text);
    ReplyFrame p;
    if (!request(q, &p)) return false;
    // The code says whether the member could be called at all, while errorStatus, handed on below,
    // says how the member fared. A call can therefore succeed here and still carry a failing
    // status.
    if (p.code != kOk) {
      static const char* const codes[] = {"ok", "bad frame", "unknown class", "unknown member", "unknown id",
                                          "unknown object", "wrong number of arguments", "wrong argument type",
                                          "no object"};
      fprintf(stderr, "tesmarin-auto: %s: %s\n", member.c_str(), p.code < 9 ? codes[p.code] : "error");
      return false;
    }
    *result = p.value;
    if (result->type == kString) result->text = fromProgram(result->text);
    *status = p.errorStatus;
    return true;
  }
  int32_t create() {
    Request q;
    q.op = kOpCreate;
    q.name = "Tesmarin.Application";
    ReplyFrame p;
    if (!request(q, &p) || p.code != kOk) return 0;
    return p.value.number;
  }

 private:
  bool fail(const char* why) {
    fprintf(stderr, "tesmarin-auto: %s\n", why);
    return false;
  }
  int fd_;
  uint32_t serial_ = 0;
  // Bytes received but not yet taken as a frame; what follows a complete frame stays here for the
  // next request.
  std::string in_;
};

Value str(const std::string& s) {
  Value v;
  v.type = kString;
  v.text = s;
  return v;
}
Value i2(int n) {
  Value v;
  v.type = kI2;
  v.number = n;
  return v;
}
// Handle 0 becomes an empty value rather than an object, which is how the Find calls below leave
// their second argument out.
Value obj(int32_t handle) {
  Value v;
  v.type = handle ? kObject : kEmpty;
  v.number = handle;
  return v;
}

const char* statusText(int16_t status) {
  static const char* const texts[] = {"done",          "does not apply here", "bad argument",
                                      "session closing or not opened", "refused", "the wait failed",
                                      "not found",     "no object could be made", "no result or ambiguous"};
  // The table covers 0 to 8, and both ends are tested because the status is signed.
  return status >= 0 && status <= 8 ? texts[status] : "error";
}

// The password, never echoed and never from the command line.
std::string readPassword() {
  std::string password;
  if (isatty(0)) {
    // The prompt goes to standard error, so that standard output carries nothing but results.
    fprintf(stderr, "Password: ");
    termios old{}, quiet{};
    tcgetattr(0, &old);
    quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards what was typed before the prompt, which would otherwise become the
    // start of the password.
    tcsetattr(0, TCSAFLUSH, &quiet);
    std::getline(std::cin, password);
    tcsetattr(0, TCSAFLUSH, &old);
    fprintf(stderr, "\n");
  } else {
    std::getline(std::cin, password);
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

void wipe(std::string& s) {
  // volatile keeps the compiler from dropping writes to memory that is not read again. The loop
  // must run before clear, which sets the size it counts by to 0.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// What the commands work with. The Client is borrowed and has to live longer, so main declares it
// first; both handles stay 0 until main has filled them.
struct Session {
  Client& c;
  int32_t app = 0;
  int32_t dorvel = 0;

  // Calls and reports a failing status; the result's handle or text.
  bool call(int32_t o, const char* member, const std::vector<Value>& args, Value* r, bool quiet = false) {
    int16_t status = 0;
    if (!c.call(o, member, args, r, &status)) return false;
    if (status != 0) {
      // quiet holds back only the message about a failing status; a call that did not get through
      // has been reported by Client already.
      if (!quiet) fprintf(stderr, "tesmarin-auto: %s: %s (status %d)\n", member, statusText(status), status);
      return false;
    }
    return true;
  }
  std::string text(int32_t o, const char* member) {
    Value r;
    // A failed call and a result that is not text both give an empty string, so a listing goes on
    // with an empty column.
    return call(o, member, {}, &r) && r.type == kString ? r.text : std::string();
  }
  // A path below the Dorvel; one that begins with the Dorvel's own name, as
  // sections and search print them, is taken whole when nothing below the
  // Dorvel has that path.
  int32_t section(const std::string& path) {
    Value r;
    // "News:Old" is tried as ":News:Old" first, without a message, and then as typed; ":News" and
    // an empty path are tried once, with the message. 0 means that nothing was found.
    const bool below = path.rfind(':', 0) == 0 || path.empty();
    if (call(dorvel, "Navigate", {str(below ? path : ":" + path), i2(1)}, &r, !below)) return r.number;
    return !below && call(dorvel, "Navigate", {str(path), i2(1)}, &r) ? r.number : 0;
  }
};

int listSections(Session& s, int32_t under, int depth) {
  Value count;
  if (!s.call(under, "Count", {str("Section")}, &count)) return 1;
  for (int i = 1; i <= count.number; ++i) {
    Value child;
    // Flag 8 makes the text a position counted from 1, so "3" asks for the third section and not
    // for one with that name.
    if (!s.call(under, "Find", {str("Section"), obj(0), str(std::to_string(i)), i2(8)}, &child)) return 1;
    printf("%s\n", s.text(child.number, "SectionName").c_str());
    listSections(s, child.number, depth + 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string definition, user, dorvelName;
  bool onApp = false;
  int i = 1;
  // The first argument without two dashes ends the options, so a command's own arguments may begin
  // with dashes. An option that lacks its value fails the i + 1 < argc test and ends in the usage
  // text.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string opt = argv[i];
    if (opt == "--connect" && i + 1 < argc) {
      definition = argv[++i];
    } else if (opt == "--user" && i + 1 < argc) {
      user = argv[++i];
    } else if (opt == "--dorvel" && i + 1 < argc) {
      dorvelName = argv[++i];
    } else if (opt == "--app") {
      onApp = true;
    } else if (opt == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (i >= argc) {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);
  // Checked before connecting, so that an unfit text ends the tool before any program is started.
  for (const std::string* typed : {&definition, &user, &dorvelName})
    if (!fitsProgram(*typed)) return 2;
  for (const std::string& arg : args)
    if (!fitsProgram(arg)) return 2;

  int fd = connectOrStart();
  if (fd < 0) return 1;
  Client client(fd);
  Session s{client};
  s.app = client.create();
  if (!s.app) {
    fprintf(stderr, "tesmarin-auto: the program made no application object\n");
    return 1;
  }
  Value r;
  if (!definition.empty()) {
    std::string password = readPassword();
    if (!fitsProgram(password, "the password")) {
      wipe(password);
      return 2;
    }
    bool ok = s.call(s.app, "AddDorvel", {str(definition), str(user), str(password)}, &r);
    // Done before ok is looked at, so that a refused logon passes through it too.
    wipe(password);
    if (!ok) return 1;
    s.dorvel = r.number;
  } else if (!onApp) {
    // A Dorvel the user has open: by name, else the first.
    if (!s.call(s.app, "Find", {str("Dorvel"), obj(0), str(dorvelName), i2(dorvelName.empty() ? 0 : 4)}, &r))
      return 1;
    s.dorvel = r.number;
  }
  const int32_t target = onApp ? s.app : s.dorvel;

  if (command == "sections" && args.empty()) {
    printf("%s\n", s.text(s.dorvel, "Name").c_str());
    return listSections(s, s.dorvel, 0);
  }
  if (command == "read" && (args.size() == 1 || args.size() == 2)) {
    const int32_t section = s.section(args[0]);
    if (!section) return 1;
    if (args.size() == 1) {
      Value count;
      if (!s.call(section, "Count", {str("Subject")}, &count)) return 1;
      for (int n = 1; n <= count.number; ++n) {
        Value subject;
        if (!s.call(section, "Find", {str("Subject"), obj(0), str(std::to_string(n)), i2(8)}, &subject)) return 1;
        Value id;
        s.call(subject.number, "ID", {}, &id);
        printf("%d\t%s\n", id.number, s.text(subject.number, "Name").c_str());
      }
      return 0;
    }
    Value subject;
    if (!s.call(section, "Find", {str("Subject"), obj(0), str(args[1]), i2(1)}, &subject)) return 1;
    Value count;
    if (!s.call(subject.number, "Count", {str("Message")}, &count)) return 1;
    for (int n = 1; n <= count.number; ++n) {
      Value message;
      if (!s.call(subject.number, "Find", {str("Message"), obj(0), str(std::to_string(n)), i2(8)}, &message))
        return 1;
      Value level;
      s.call(message.number, "Level", {}, &level);
      // Two spaces per level go before the head line only: a message of level 2 begins with four
      // spaces and "[2]", and its text starts at the margin.
      printf("%s[%d] %s %s\n%s\n\n", std::string(size_t(level.number) * 2, ' ').c_str(), level.number,
             s.text(message.number, "Date").c_str(), s.text(message.number, "Time").c_str(),
             s.text(message.number, "Text").c_str());
    }
    return 0;
  }
  if (command == "post" && args.size() == 2) {
    const int32_t section = s.section(args[0]);
    if (!section) return 1;
    std::stringstream text;
    text << std::cin.rdbuf();
    if (!fitsProgram(text.str(), "the text")) return 2;
    if (!s.call(section, "AddSubject", {str(args[1]), str(text.str()), str(""), i2(0)}, &r)) return 1;
    Value id;
    s.call(r.number, "ID", {}, &id);
    printf("%d\n", id.number);
    return 0;
  }
  if (command == "search" && args.size() == 1) {
    if (!s.call(s.dorvel, "AddSearch", {str(args[0]), str(""), str(""), str(""), i2(0)}, &r)) return 1;
    const int32_t search = r.number;
    // No count is asked for: positions are tried from 1 until Find fails, quietly, because that
    // failure is the normal end.
    for (int n = 1;; ++n) {
      Value hit;
      if (!s.call(search, "Find", {str("Subject"), obj(0), str(std::to_string(n)), i2(8)}, &hit, true)) break;
      printf("%s\t%s\n", s.text(hit.number, "SectionName").c_str(), s.text(hit.number, "Name").c_str());
    }
    return 0;
  }
  if (command == "call" && !args.empty()) {
    std::vector<Value> values;
    for (size_t n = 1; n < args.size(); ++n) {
      const std::string& a = args[n];
      if (a == "none") {
        values.push_back(Value());
      } else if (a.size() >= 2 && a[1] == ':' && strchr("shlb", a[0])) {
        Value v;
        // "h:5" gives a kI2 of 5 and "s:a:b" the text "a:b", since only the first two characters
        // are cut off. A number that does not parse reads as 0.
        v.type = a[0] == 's' ? kString : a[0] == 'h' ? kI2 : a[0] == 'l' ? kI4 : kBool;
        if (v.type == kString)
          v.text = a.substr(2);
        else
          v.number = int32_t(strtol(a.c_str() + 2, nullptr, 10));
        values.push_back(v);
      } else {
        fputs(kUsage, stderr);
        return 2;
      }
    }
    int16_t status = 0;
    // Goes past Session::call because a failing status is a result to print here; it becomes exit
    // code 3, apart from 1 for a call that did not get through and 2 for wrong usage.
    if (!client.call(target, args[0], values, &r, &status)) return 1;
    switch (r.type) {
      case kString: printf("%s\n", r.text.c_str()); break;
      case kI2:
      case kI4: printf("%d\n", r.number); break;
      case kBool: printf("%s\n", r.number ? "true" : "false"); break;
      case kObject: printf("object\n"); break;
      default: printf("(none)\n"); break;
    }
    printf("status %d: %s\n", status, statusText(status));
    return status == 0 ? 0 : 3;
  }
  fputs(kUsage, stderr);
  return 2;
}
