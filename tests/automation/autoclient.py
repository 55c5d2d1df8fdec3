"""A client of the program's automation frames (see automation/README.md),
for the tests: connect, create the application object, call members by
name or id, release."""
import os
import socket
import struct

OP_CREATE, OP_LOOKUP, OP_CALL_NAME, OP_CALL_ID, OP_RELEASE, OP_ECHO = 1, 2, 3, 4, 5, 6
EMPTY, STRING, I2, I4, BOOL, OBJECT = 0, 1, 2, 3, 4, 5
OK, BAD_FRAME, UNKNOWN_CLASS, UNKNOWN_NAME, UNKNOWN_ID, UNKNOWN_HANDLE, BAD_ARG_COUNT, BAD_ARG_TYPE, NO_OBJECT = range(9)
MAX_BODY = 1 << 20


def socket_path():
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and runtime.startswith("/"):
        return os.path.join(runtime, "tesmarin", "automation")
    return os.path.join(os.environ["TESMARIN_HOME"], "run", "automation")


class Obj:
    """An object handle; a value of type OBJECT."""

    def __init__(self, handle):
        self.handle = handle

    def __repr__(self):
        return "Obj(%d)" % self.handle


def enc_str(s):
    b = s.encode("latin-1") if isinstance(s, str) else s
    return struct.pack("<I", len(b)) + b


def enc_value(v):
    if v is None:
        return bytes([EMPTY])
    if isinstance(v, Obj):
        return bytes([OBJECT]) + struct.pack("<I", v.handle)
    if isinstance(v, bool):
        return bytes([BOOL, 1 if v else 0])
    if isinstance(v, tuple):  # (type, raw value) for exact control
        t, x = v
        if t == I2:
            return bytes([I2]) + struct.pack("<h", x)
        if t == I4:
            return bytes([I4]) + struct.pack("<i", x)
        if t == STRING:
            return bytes([STRING]) + enc_str(x)
        return bytes([t]) + x
    if isinstance(v, int):
        return bytes([I2]) + struct.pack("<h", v) if -32768 <= v <= 32767 else bytes([I4]) + struct.pack("<i", v)
    return bytes([STRING]) + enc_str(v)


class Reply:
    def __init__(self, op, serial, code, value, status, echo=b""):
        self.op, self.serial, self.code, self.value, self.status, self.echo = op, serial, code, value, status, echo

    def __repr__(self):
        return "Reply(code=%d, value=%r, status=%r)" % (self.code, self.value, self.status)


def dec_value(b, i):
    t = b[i]
    i += 1
    if t == EMPTY:
        return None, i
    if t == STRING:
        (n,) = struct.unpack_from("<I", b, i)
        return b[i + 4:i + 4 + n].decode("latin-1"), i + 4 + n
    if t == I2:
        return struct.unpack_from("<h", b, i)[0], i + 2
    if t == I4:
        return struct.unpack_from("<i", b, i)[0], i + 4
    if t == BOOL:
        return bool(b[i]), i + 1
    if t == OBJECT:
        h = struct.unpack_from("<I", b, i)[0]
        return (Obj(h) if h else None), i + 4
    raise ValueError("bad value type %d" % t)


class Client:
    def __init__(self, path=None, timeout=30):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path or socket_path())
        self.serial = 0

    def close(self):
        self.sock.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_body(self, body):
        self.send_raw(struct.pack("<I", len(body)) + body)

    def read_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise EOFError("connection closed")
            out += chunk
        return out

    def read_reply(self):
        (n,) = struct.unpack("<I", self.read_exact(4))
        b = self.read_exact(n)
        op, serial, code = b[0], struct.unpack_from("<I", b, 1)[0], b[5]
        if op & 0x7F == OP_ECHO:
            return Reply(op, serial, code, None, None, b[6:])
        value, i = dec_value(b, 6)
        status = None
        if op & 0x7F in (OP_CALL_NAME, OP_CALL_ID):
            (status,) = struct.unpack_from("<h", b, i)
        return Reply(op, serial, code, value, status)

    def request(self, op, payload):
        self.serial += 1
        self.send_body(bytes([op]) + struct.pack("<I", self.serial) + payload)
        return self.read_reply()

    def create(self, progid="Tesmarin.Application"):
        return self.request(OP_CREATE, enc_str(progid))

    def lookup(self, obj, name):
        return self.request(OP_LOOKUP, struct.pack("<I", obj.handle) + enc_str(name))

    def start_call(self, obj, name, *args):
        """Sends a call by name without reading its reply."""
        self.serial += 1
        payload = bytes([OP_CALL_NAME]) + struct.pack("<II", self.serial, obj.handle) + enc_str(name)
        payload += bytes([len(args)])
        for a in args:
            payload += enc_value(a)
        self.send_body(payload)

    def call(self, obj, name, *args):
        self.start_call(obj, name, *args)
        return self.read_reply()

    def must(self, failure, obj, name, *args):
        """A call that must get through: its (value, status), else the
        exception failure is raised with the call and its reply."""
        r = self.call(obj, name, *args)
        if r.code != OK:
            raise failure("%s%r: %r" % (name, args, r))
        return r.value, r.status

    def call_id(self, obj, dispid, *args):
        payload = struct.pack("<Ii", obj.handle, dispid) + bytes([len(args)])
        for a in args:
            payload += enc_value(a)
        return self.request(OP_CALL_ID, payload)

    def release(self, obj):
        return self.request(OP_RELEASE, struct.pack("<I", obj.handle))

    def echo(self, data):
        return self.request(OP_ECHO, data)
