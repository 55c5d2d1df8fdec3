#include "platform/ole/autoserver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/ole/autoframe.h"
#include "platform/ole/dispatch.h"
#include "platform/ui/hooks.h"

using namespace autoipc;

namespace {

constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxPendingOutput = 8u << 20;
constexpr size_t kMaxHandles = 65536;

struct Connection {
  int fd = -1;
  int watch = 0;
  std::string in;
  std::string out;
  std::map<uint32_t, CAutoDispatch*> handles;
  uint32_t nextHandle = 1;
  bool busy = false;    // a call of this connection is running
  bool dead = false;    // closed while busy: deleted when the call returns
  bool finished = false;  // the client's end of stream was read: no more frames
  // The client shut its sending side while a call ran: only its going is
  // watched for until the call returns.
  bool halfClosed = false;
  // Whom the call works for: set gone when the client hangs up meanwhile,
  // which ends the call's waits.
  PlatformCaller caller;
};

struct Server {
  int fd = -1;
  int watch = 0;
  std::string path;
  std::vector<Connection*> connections;
};
Server* server = nullptr;

void onConnection(int fd, short revents, void* context);

bool makePrivateDir(const std::string& dir) {
  if (fsMkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (fsLstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && fsChmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

void releaseHandles(Connection* c) {
  // Take them out first: a release may run code that comes back here.
  std::map<uint32_t, CAutoDispatch*> handles;
  handles.swap(c->handles);
  for (auto& [handle, object] : handles) object->externalRelease();
}

void closeConnection(Connection* c) {
  if (c->fd >= 0) {
    if (c->watch) platformUnwatchFd(c->watch);
    close(c->fd);
    c->fd = -1;
  }
  if (server) {
    auto& list = server->connections;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == c) {
        list.erase(list.begin() + long(i));
        break;
      }
  }
  if (c->busy) {
    c->dead = true;
    return;
  }
  releaseHandles(c);
  delete c;
}

// While a call of the connection runs, its socket is watched only for the
// client shutting its sending side and for its going: what it sends
// meanwhile waits until the call has returned. A client that shut its
// sending side still wants the reply; its going (a hang-up, which poll
// reports whatever is asked) still ends the call's waits.
void updateEvents(Connection* c) {
  if (c->fd < 0) return;
  const short output = c->out.empty() ? 0 : POLLOUT;
  short events;
  if (c->busy)
    events = c->halfClosed ? short(POLLHUP) : short(POLLRDHUP);
  else if (c->finished)
    events = output;
  else
    events = short(POLLIN | output);
  if (!events) {
    if (c->watch) platformUnwatchFd(c->watch);
    c->watch = 0;
  } else if (!c->watch) {
    c->watch = platformWatchFdForCalls(c->fd, events, onConnection, c);
  } else {
    platformSetFdEvents(c->watch, events);
  }
}

bool flushOutput(Connection* c) {
  while (!c->out.empty()) {
    ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    c->out.erase(0, size_t(n));
  }
  return c->out.size() <= kMaxPendingOutput;
}

CAutoDispatch* resolveHandle(int32_t handle, void* context) {
  auto* c = static_cast<Connection*>(context);
  auto it = c->handles.find(uint32_t(handle));
  return it == c->handles.end() ? nullptr : it->second;
}

// A new handle for an object whose reference the connection takes over.
uint32_t addHandle(Connection* c, CAutoDispatch* object) {
  if (c->handles.size() >= kMaxHandles) {
    object->externalRelease();
    return 0;
  }
  while (c->nextHandle == 0 || c->handles.count(c->nextHandle)) ++c->nextHandle;
  const uint32_t h = c->nextHandle++;
  c->handles[h] = object;
  return h;
}

ReplyFrame serve(Connection* c, const Request& q) {
  ReplyFrame p;
  p.op = uint8_t(q.op | kReplyBit);
  p.serial = q.serial;
  switch (q.op) {
    case kOpEcho: p.echo = q.name; return p;
    case kOpCreate: {
      const COleObjectFactory* f = oleFindFactory(q.name.c_str());
      if (!f) {
        p.code = kUnknownClass;
        return p;
      }
      CAutoDispatch* object = f->create();
      uint32_t h = object ? addHandle(c, object) : 0;
      if (!h) {
        p.code = kNoObject;
        return p;
      }
      p.value.type = kObject;
      p.value.number = int32_t(h);
      return p;
    }
    case kOpRelease: {
      auto it = c->handles.find(q.handle);
      if (it == c->handles.end()) {
        p.code = kUnknownHandle;
        return p;
      }
      CAutoDispatch* object = it->second;
      c->handles.erase(it);
      object->externalRelease();
      return p;
    }
    case kOpLookup:
    case kOpCallName:
    case kOpCallId: break;
    default: p.code = kBadFrame; return p;
  }
  CAutoDispatch* object = resolveHandle(int32_t(q.handle), c);
  if (!object) {
    p.code = kUnknownHandle;
    return p;
  }
  const DispatchMap& map = object->dispatchMap();
  int index = q.op == kOpCallId ? map.indexOfId(q.id) : map.indexOfName(q.name.c_str());
  if (index < 0) {
    p.code = q.op == kOpCallId ? kUnknownId : kUnknownName;
    return p;
  }
  if (q.op == kOpLookup) {
    p.value.type = kI4;
    p.value.number = map.idAt(index);
    return p;
  }
  DispResult result;
  int badArg = 0;
  int16_t status = 0;
  Reply code = invokeDispatch(object, index, q.args, resolveHandle, c, &result, &status, &badArg);
  p.code = code;
  if (code != kOk) {
    p.value.type = kI2;
    p.value.number = badArg;
    return p;
  }
  p.errorStatus = status;
  switch (map.entry(index).result) {
    case 'o':
      if (result.object) {
        if (c->dead) {
          // Nobody is left to hold it.
          result.object->externalRelease();
        } else {
          uint32_t h = addHandle(c, result.object);
          p.value.type = h ? kObject : kEmpty;
          p.value.number = int32_t(h);
        }
      }
      break;
    case 's':
      // An empty string travels as no string.
      if (result.hasText && !result.text.empty()) {
        p.value.type = kString;
        p.value.text = result.text;
      }
      break;
    case 'h':
      p.value.type = kI2;
      p.value.number = int16_t(result.number);
      break;
    case 'l':
      p.value.type = kI4;
      p.value.number = result.number;
      break;
    case 'b':
      p.value.type = kBool;
      p.value.number = result.number != 0;
      break;
    default: break;
  }
  return p;
}

enum Outcome { kKeep, kClose, kGone };

void wipeText(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

void wipeRequest(Request* q, std::string* body) {
  wipeText(*body);
  wipeText(q->name);
  for (Value& v : q->args) wipeText(v.text);
}

// Whether the input holds a whole frame, or a length no frame may have.
bool frameWaiting(const Connection* c) {
  if (c->in.size() < 4) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(c->in.data());
  const uint32_t n = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  return n == 0 || n > kMaxFrameBody || c->in.size() - 4 >= n;
}

// Serves the first frame of the input: its call runs now.
Outcome serveFrame(Connection* c) {
  std::string body;
  long took = takeFrame(reinterpret_cast<const uint8_t*>(c->in.data()), c->in.size(), &body);
  if (took == 0) return kKeep;
  if (took < 0) {
    // A length beyond the limit leaves nothing to resynchronise on.
    ReplyFrame p;
    p.op = kReplyBit;
    p.code = kBadFrame;
    c->out += encodeReply(p);
    flushOutput(c);
    return kClose;
  }
  // Frames may carry passwords: no copy stays behind in the buffers.
  memset(&c->in[0], 0, size_t(took));
  c->in.erase(0, size_t(took));
  Request q;
  ReplyFrame p;
  if (!decodeRequest(body, &q)) {
    p.op = uint8_t((body.empty() ? 0 : uint8_t(body[0])) | kReplyBit);
    p.code = kBadFrame;
  } else {
    p = serve(c, q);
  }
  wipeRequest(&q, &body);
  if (c->dead) return kGone;
  c->out += encodeReply(p);
  if (!flushOutput(c)) return kClose;
  return kKeep;
}

// The connection's whole frames, one after the other, each answered when
// its call returns. No other frame of this connection is read meanwhile;
// other connections' calls run beside it.
void serveFrames(void* context) {
  auto* c = static_cast<Connection*>(context);
  while (frameWaiting(c)) {
    const Outcome outcome = serveFrame(c);
    if (outcome == kGone) break;
    if (outcome == kClose) {
      closeConnection(c);
      break;
    }
  }
  c->busy = false;
  if (c->dead) {
    // The connection was closed while its call ran: the result is dropped.
    releaseHandles(c);
    delete c;
    return;
  }
  c->halfClosed = false;
  if (c->finished && !frameWaiting(c)) {
    // A client that sends no more is let go once nothing of it waits.
    closeConnection(c);
    return;
  }
  updateEvents(c);
}

// What comes after a frame was read: a whole one begins its call, on a
// stack of its own, so that its waits hold no other call and nothing of
// the user's.
void afterInput(Connection* c) {
  if (c->busy) return;
  if (frameWaiting(c)) {
    c->busy = true;
    updateEvents(c);
    // Without a stack of its own the call runs here, as a nested wait.
    if (!platformRunFiber(serveFrames, c, &c->caller)) {
      PlatformCaller* outer = platformSetCaller(&c->caller);
      serveFrames(c);
      platformSetCaller(outer);
    }
    return;
  }
  if (c->finished) {
    closeConnection(c);
    return;
  }
  updateEvents(c);
}

// The client of a running call hung up, or shut its sending side.
void onBusyConnection(Connection* c, short revents) {
  if (revents & (POLLHUP | POLLERR)) {
    // Gone: the call's waits end, and the connection goes when it returns.
    c->caller.gone = true;
    closeConnection(c);
    return;
  }
  // Half closed: it waits for the reply, and only its going is heard of
  // until the call ends.
  c->halfClosed = true;
  updateEvents(c);
}

void onConnection(int fd, short revents, void* context) {
  auto* c = static_cast<Connection*>(context);
  if (c->busy) {
    onBusyConnection(c, revents);
    return;
  }
  if (revents & (POLLHUP | POLLERR)) {
    // Gone: what it asked for and has not begun is given up at once.
    closeConnection(c);
    return;
  }
  if (revents & POLLOUT) {
    if (!flushOutput(c)) {
      closeConnection(c);
      return;
    }
  }
  if (revents & (POLLIN | POLLRDHUP)) {
    char buffer[65536];
    for (;;) {
      if (c->in.size() > kMaxFrameBody + 8) break;  // serve before reading on
      ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        c->in.append(buffer, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // End of stream or error: the whole frames are still served (the
      // client may wait for their replies), a cut one is dropped.
      c->finished = true;
      break;
    }
  }
  afterInput(c);
}

void onListen(int fd, short revents, void*) {
  for (;;) {
    int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return;
    struct ucred cred;
    socklen_t len = sizeof cred;
    const bool sameUser =
        getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
    if (!sameUser || !server || server->connections.size() >= kMaxConnections) {
      // Another user (root too) gets the refusal and nothing else.
      ReplyFrame p;
      p.op = kReplyBit;
      p.code = kBadFrame;
      std::string frame = encodeReply(p);
      ssize_t n = send(peer, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      // What it sent already is dropped unread (a close over unread bytes
      // would cut the refusal off).
      char scratch[4096];
      while (n >= 0 && recv(peer, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
      }
      shutdown(peer, SHUT_WR);
      close(peer);
      continue;
    }
    auto* c = new Connection;
    c->fd = peer;
    c->watch = platformWatchFdForCalls(peer, POLLIN, onConnection, c);
    server->connections.push_back(c);
  }
}

}  // namespace

std::string autoSocketDir() {
  // In 1252 like the home folder; a runtime folder 1252 cannot name is
  // passed over for it.
  std::string runtime;
  if (nameFromFs(getenv("XDG_RUNTIME_DIR"), &runtime) && runtime[0] == '/') return runtime + "/tesmarin";
  return platformHomeDir() + "/run";
}

std::string autoSocketPath() { return autoSocketDir() + "/automation"; }

BOOL autoServerStart(std::string* error) {
  if (server) return TRUE;
  const std::string dir = autoSocketDir();
  if (!makePrivateDir(dir)) {
    *error = dir + ": not a private folder of this user";
    return FALSE;
  }
  const std::string path = autoSocketPath();
  const std::string onDisk = fsPath(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (onDisk.size() >= sizeof addr.sun_path) {
    *error = path + ": path too long";
    return FALSE;
  }
  memcpy(addr.sun_path, onDisk.c_str(), onDisk.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = strerror(errno);
    return FALSE;
  }
  // The umask cannot widen the socket while it is made.
  mode_t old = umask(077);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EADDRINUSE) {
    // A live program answers on it; a dead one's socket is replaced.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      // Another copy of the program already serves the clients: this one
      // runs beside it without serving, as a second registration of a
      // class object leaves the first one answering.
      umask(old);
      close(fd);
      return TRUE;
    }
    fsUnlink(path.c_str());
    rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  umask(old);
  if (rc != 0 || fsChmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    *error = path + ": " + strerror(errno);
    close(fd);
    return FALSE;
  }
  static bool unlinkAtExit = false;
  if (!unlinkAtExit) {
    unlinkAtExit = true;
    atexit([] {
      if (server) fsUnlink(server->path.c_str());
    });
  }
  server = new Server;
  server->fd = fd;
  server->path = path;
  server->watch = platformWatchFdForCalls(fd, POLLIN, onListen, nullptr);
  return TRUE;
}

void autoServerStop() {
  if (!server) return;
  // Calls that sleep on stacks of their own unwind first: none is left
  // running over a connection that goes.
  platformWindUpFibers();
  Server* s = server;
  platformUnwatchFd(s->watch);
  close(s->fd);
  fsUnlink(s->path.c_str());
  while (!s->connections.empty()) closeConnection(s->connections.back());
  server = nullptr;
  delete s;
}

BOOL autoServerRunning() { return server != nullptr; }
int autoServerConnections() { return server ? int(server->connections.size()) : 0; }
