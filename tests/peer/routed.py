"""Sockets routed through the double (request 22): a client without TCP/IP
of its own asks the server to make socket calls on its behalf.  Every
message is one flat under the channel's job id: byte action, then fields.
The double performs the calls on real sockets of this machine and answers;
asynchronous sockets get their events (connect, data, close) as
notifications 28, host lookups their answers as 27 and 29.

Control: `routed status N` sets the channel status the next opening gets
(1 usable, 99 user not authorized, 125 disabled for all); `routed stall`
answers nothing and sends no events; `routed normal` undoes both."""
import queue
import socket
import struct
import threading

import flats

MODE = {"status": 1, "stall": False}

FD_READ, FD_WRITE, FD_ACCEPT, FD_CONNECT, FD_CLOSE = 0x01, 0x02, 0x08, 0x10, 0x20
CHUNK = 16384                   # most data bytes one message carries
CONNECT_TIMEOUT = 20.0

WSAEBADF = 10009
WSAEINVAL = 10022
WSAENOTSOCK = 10038
WSAEADDRINUSE = 10048
WSAEADDRNOTAVAIL = 10049
WSAENETDOWN = 10050
WSAENETUNREACH = 10051
WSAECONNABORTED = 10053
WSAECONNRESET = 10054
WSAENOTCONN = 10057
WSAETIMEDOUT = 10060
WSAECONNREFUSED = 10061
WSAEHOSTUNREACH = 10065
WSAHOST_NOT_FOUND = 11001

ERRNO_TO_WSA = {
    "ECONNREFUSED": WSAECONNREFUSED, "ETIMEDOUT": WSAETIMEDOUT, "ECONNRESET": WSAECONNRESET,
    "EHOSTUNREACH": WSAEHOSTUNREACH, "ENETUNREACH": WSAENETUNREACH, "EADDRINUSE": WSAEADDRINUSE,
    "EADDRNOTAVAIL": WSAEADDRNOTAVAIL, "ECONNABORTED": WSAECONNABORTED, "ENOTCONN": WSAENOTCONN,
    "EPIPE": WSAECONNRESET, "EINVAL": WSAEINVAL, "EBADF": WSAENOTSOCK,
}


def control(words):
    """`routed status N|stall|normal` from the control channel; an answer line."""
    if len(words) == 2 and words[0] == "status" and words[1].isdigit():
        MODE["status"] = int(words[1])
        return "OK"
    if words == ["stall"]:
        MODE["stall"] = True
        return "OK"
    if words == ["normal"]:
        MODE.update(status=1, stall=False)
        return "OK"
    return "ERR routed status N|stall|normal"


def wsa_error(exc):
    if isinstance(exc, socket.timeout):
        return WSAETIMEDOUT
    import errno
    name = errno.errorcode.get(getattr(exc, "errno", None) or 0, "")
    return ERRNO_TO_WSA.get(name, WSAENETDOWN)


def makelong(low, high):
    return (low & 0xFFFF) | ((high & 0xFFFF) << 16)


def hostent(w, name, addresses):
    w.string(name).number(0).number(2).number(4).number(len(addresses))
    for a in addresses:
        w.raw(socket.inet_aton(a))
    return w


def sockaddr_bytes(address):
    host, port = address[0], address[1]
    return struct.pack("<H", 2) + struct.pack(">H", port) + socket.inet_aton(host) + b"\0" * 8


class RoutedSocket:
    def __init__(self, local_id, server_id, sock):
        self.local_id = local_id
        self.server_id = server_id
        self.sock = sock
        self.mask = 0
        self.closed = False
        self.work = None            # calls that may block, in order, off the session's thread


class Channel:
    """One client's routed sockets, under the job of its request 22."""

    def __init__(self, session, job):
        self.session = session
        self.job = job
        self.sockets = {}           # local id -> RoutedSocket
        self.cancelled = set()      # lookup handles cancelled
        self.next_server = 100
        self.lock = threading.Lock()

    # -- sending ---------------------------------------------------------
    def flat(self, action):
        return flats.FlatWriter().number(self.job).byte(action)

    def push(self, data):
        """A flat sent on its own, from a worker thread."""
        conn = getattr(self.session, "connection", None)
        if conn is not None and not conn.closed and not MODE["stall"]:
            conn.send_flats([data])

    def event(self, name, **fields):
        self.session.event(name, **fields)

    def later(self, s, call, *args):
        """Runs a call that may block on the socket's own worker; its reply
        is sent when it is done."""
        if s.work is None:
            s.work = queue.Queue()
            threading.Thread(target=self._worker, args=(s.work,), daemon=True).start()
        s.work.put((call, args))
        return []

    def _worker(self, work):
        while True:
            call, args = work.get()
            if call is None:
                return
            for w in call(*args) or []:
                self.push(w.bytes())

    def error(self, action, code, tail=None):
        w = self.flat(action).number(-1).number(code)
        return w

    # -- dispatch --------------------------------------------------------
    def handle(self, r):
        action = r.byte()
        self.event("routed", action=action)
        if MODE["stall"]:
            return []
        handler = getattr(self, "_a%d" % action, None)
        if handler is None:
            return []
        out = handler(r)
        return [w.bytes() for w in out] if out else []

    def _sock(self, r):
        local = r.short()
        return local, self.sockets.get(local)

    def _a0(self, r):
        return [self.flat(0).number(0)]

    def _a1(self, r):
        r.short()
        w = self.flat(1).number(0).short(0x0101).short(0x0101)
        w.string("Tesmarin double routing").string("Running").short(64).short(0).string("")
        return [w]

    def _a3(self, r):
        self.cancelled.add(r.short())
        return [self.flat(3).number(0)]

    def _a4(self, r):
        name = r.string().decode("latin-1")
        handle = r.short()
        threading.Thread(target=self._lookup, args=(name, handle), daemon=True).start()
        return [self.flat(4).long(handle + 1)]

    def _lookup(self, name, handle):
        try:
            _, _, addresses = socket.gethostbyname_ex(name)
        except OSError:
            addresses = []
        if handle in self.cancelled:
            return
        self.event("routed-lookup", host=name, found=bool(addresses))
        if addresses:
            self.push(hostent(self.flat(27).short(handle).long(0), name, addresses).bytes())
        else:
            self.push(self.flat(29).short(handle).long(makelong(0, WSAHOST_NOT_FOUND)).bytes())

    def _a5(self, r):
        local, s = self._sock(r)
        mask = r.long()
        if s is None:
            return [self.error(5, WSAENOTSOCK)]
        s.mask = mask
        return [self.flat(5).number(0)]

    def _a6(self, r):
        local, s = self._sock(r)
        how = r.number()
        if s is None:
            return [self.error(6, WSAENOTSOCK)]
        try:
            s.sock.shutdown({0: socket.SHUT_RD, 1: socket.SHUT_WR}.get(how, socket.SHUT_RDWR))
        except OSError:
            pass
        return [self.flat(6).number(0)]

    def _a7(self, r):
        local, s = self._sock(r)
        if s is None:
            return [self.error(7, WSAENOTSOCK).short(local)]
        self._end(s)
        self.sockets.pop(local, None)
        self.event("routed-close", sock=local)
        return [self.flat(7).number(0).short(local)]

    @staticmethod
    def _address(r):
        r.short()                                   # family
        raw = r.raw(14)
        r.number()                                  # length
        port = struct.unpack(">H", raw[:2])[0]
        return socket.inet_ntoa(raw[2:6]), port

    def _a8(self, r):
        local, s = self._sock(r)
        address = self._address(r)
        if s is None:
            return [self.error(8, WSAENOTSOCK)]
        self.event("routed-connect", sock=local, host=address[0], port=address[1], mask=s.mask)
        if s.mask:
            threading.Thread(target=self._connect_async, args=(s, address), daemon=True).start()
            return [self.flat(8).number(0)]
        return self.later(s, self._connect, s, address)

    def _connect(self, s, address):
        try:
            s.sock.settimeout(CONNECT_TIMEOUT)
            s.sock.connect(address)
            s.sock.settimeout(None)
        except OSError as e:
            return [self.error(8, wsa_error(e))]
        return [self.flat(8).number(0)]

    def _connect_async(self, s, address):
        try:
            s.sock.settimeout(CONNECT_TIMEOUT)
            s.sock.connect(address)
            s.sock.settimeout(None)
        except OSError as e:
            if not s.closed:
                self.push(self.flat(30).short(s.local_id).long(makelong(FD_CONNECT, wsa_error(e))).bytes())
            return
        if s.closed:
            return
        self.push(self.flat(28).short(s.local_id).long(makelong(FD_CONNECT, 0)).bytes())
        self._read_pushing(s)

    def _read_pushing(self, s):
        """Everything the peer sends goes to the client as it arrives."""
        while not s.closed:
            try:
                data = s.sock.recv(CHUNK)
            except OSError as e:
                if not s.closed:
                    self.push(self.flat(28).short(s.local_id).long(makelong(FD_CLOSE, wsa_error(e))).bytes())
                return
            if s.closed:
                return
            if not data:
                self.push(self.flat(28).short(s.local_id).long(makelong(FD_CLOSE, 0)).bytes())
                return
            self.push(self.flat(28).short(s.local_id).long(FD_READ).number(len(data)).raw(data).bytes())

    def _a9(self, r):
        local = r.short()
        address = self._address(r)
        s = self.sockets.get(local)
        if s is None:
            return [self.error(9, WSAENOTSOCK)]
        try:
            s.sock.bind(address)
        except OSError as e:
            return [self.error(9, wsa_error(e))]
        return [self.flat(9).number(0)]

    def _a10(self, r):
        name = r.string().decode("latin-1")
        try:
            _, _, addresses = socket.gethostbyname_ex(name)
        except OSError:
            addresses = []
        self.event("routed-lookup", host=name, found=bool(addresses))
        if not addresses:
            return [self.flat(10).short(0).number(WSAHOST_NOT_FOUND)]
        return [hostent(self.flat(10).short(1), name, addresses)]

    def _a11(self, r):
        r.number()
        kind = r.number()
        r.number()
        local = r.short()
        if local in self.sockets:
            return [self.flat(11).short(local).long(-1).number(WSAEINVAL)]
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM if kind == 1 else socket.SOCK_DGRAM)
        except OSError as e:
            return [self.flat(11).short(local).long(-1).number(wsa_error(e))]
        self.next_server += 1
        self.sockets[local] = RoutedSocket(local, self.next_server, sock)
        return [self.flat(11).short(local).long(self.next_server)]

    def _a12(self, r):
        local, s = self._sock(r)
        length = r.number()
        flags = r.number()
        if s is None:
            return [self.error(12, WSAENOTSOCK)]
        return self.later(s, self._recv, s, length, flags)

    def _recv(self, s, length, flags):
        try:
            data = s.sock.recv(min(length, CHUNK), socket.MSG_PEEK if flags & 2 else 0)
        except OSError as e:
            return [self.error(12, wsa_error(e))]
        return [self.flat(12).number(len(data)).raw(data)]

    def _a13(self, r):
        local, s = self._sock(r)
        length = r.number()
        r.number()
        data = r.raw(length)
        if s is None:
            return [self.error(13, WSAENOTSOCK)]
        return self.later(s, self._send, s, data)

    def _send(self, s, data):
        try:
            s.sock.sendall(data)
        except OSError as e:
            return [self.error(13, wsa_error(e))]
        return [self.flat(13).number(len(data))]

    def _a14(self, r):
        local = r.short()
        option = r.number()
        if option == 0x80:
            r.short()
            r.short()
        else:
            value = r.number()
            s = self.sockets.get(local)
            if s is not None and option == 4:
                s.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1 if value else 0)
        return [self.flat(14).number(0)]

    def _a15(self, r):
        local = r.short()
        backlog = r.number()
        s = self.sockets.get(local)
        if s is None:
            return [self.error(15, WSAENOTSOCK)]
        try:
            s.sock.listen(max(backlog, 1))
        except OSError as e:
            return [self.error(15, wsa_error(e))]
        return [self.flat(15).number(0)]

    def _a17(self, r):
        return [self.flat(17).number(0)]

    def _a19(self, r):
        return [self.flat(19).number(0)]

    def _a20(self, r):
        local, s = self._sock(r)
        new_local = r.short()
        if s is None:
            return [self.flat(20).long(-1).number(WSAENOTSOCK)]
        return self.later(s, self._accept, s, new_local)

    def _accept(self, s, new_local):
        try:
            s.sock.settimeout(CONNECT_TIMEOUT)
            sock, peer = s.sock.accept()
            sock.settimeout(None)
        except OSError as e:
            return [self.flat(20).long(-1).number(wsa_error(e))]
        self.next_server += 1
        self.sockets[new_local] = RoutedSocket(new_local, self.next_server, sock)
        return [self.flat(20).long(self.next_server).raw(sockaddr_bytes(peer))]

    def _a22(self, r):
        local, s = self._sock(r)
        if s is None:
            return [self.error(22, WSAENOTSOCK)]
        try:
            name = s.sock.getsockname()
        except OSError as e:
            return [self.error(22, wsa_error(e))]
        return [self.flat(22).number(0).raw(sockaddr_bytes(name))]

    @staticmethod
    def _end(s):
        s.closed = True
        if s.work is not None:
            s.work.put((None, ()))
        try:
            s.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            s.sock.close()
        except OSError:
            pass

    def close(self):
        for s in list(self.sockets.values()):
            self._end(s)
        self.sockets.clear()


def on_open(session, job, r):
    """Request 22: the channel opens under the job and the client hears its
    status (action 25)."""
    status = MODE["status"]
    session.event("routed-open", job=job, status=status)
    if status == 1:
        old = getattr(session, "routed", None)
        if old is not None:
            old.close()
        session.routed = Channel(session, job)
    return [flats.FlatWriter().number(job).byte(25).number(status).bytes()]


def owns(session, job):
    channel = getattr(session, "routed", None)
    return channel is not None and channel.job == job


def on_message(session, job, r):
    return session.routed.handle(r)


def close_all(session):
    channel = getattr(session, "routed", None)
    if channel is not None:
        channel.close()
