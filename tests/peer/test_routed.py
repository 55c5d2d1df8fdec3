"""Routed sockets of the server double (request 22): the channel's status,
calls made on real sockets of this machine, and the events of asynchronous
sockets pushed as notifications."""

import socket
import struct
import threading
import unittest

import flats
import routed
from test_server import Peer


def message(job, action, *fields):
    w = flats.FlatWriter().number(job).byte(action)
    for kind, value in fields:
        getattr(w, kind)(value)
    return w.bytes()


def sockaddr(port):
    return struct.pack("<H", 2) + struct.pack(">H", port) + socket.inet_aton("127.0.0.1") + b"\0" * 8


class RoutedTest(Peer):
    def tearDown(self):
        routed.MODE.update(status=1, stall=False)
        super().tearDown()

    def next(self, c, job):
        (r,) = c.replies(job, lambda r: True)
        return r

    def open(self, c):
        job = c.request(22)
        r = self.next(c, job)
        self.assertEqual(r.byte(), 25)
        return job, r.number()

    def test_a_refused_channel_is_told_its_status(self):
        routed.MODE["status"] = 99
        c = self.logged_on()
        self.assertEqual(self.open(c)[1], 99)
        self.server.wait_for("routed-open", status=99)

    def test_an_asynchronous_socket_hears_of_its_connection_data_and_close(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]

        def serve():
            conn, _ = listener.accept()
            self.assertEqual(conn.recv(100), b"GET /")
            conn.sendall(b"hello")
            conn.close()
        t = threading.Thread(target=serve, daemon=True)
        t.start()

        c = self.logged_on()
        job, status = self.open(c)
        self.assertEqual(status, 1)
        c.send_flats([message(job, 11, ("number", 2), ("number", 1), ("number", 0), ("short", 1))])
        r = self.next(c, job)
        self.assertEqual((r.byte(), r.short()), (11, 1))
        self.assertGreater(r.long(), 0)
        c.send_flats([message(job, 5, ("short", 1), ("long", 0x31)),
                      message(job, 8, ("short", 1), ("raw", sockaddr(port)), ("number", 16))])
        # The connection's event may overtake the connect's own answer.
        got = {}
        for _ in range(3):
            r = self.next(c, job)
            action = r.byte()
            got[action] = (r.short(), r.long()) if action == 28 else r.number()
        self.assertEqual(got, {5: 0, 8: 0, 28: (1, routed.FD_CONNECT)})
        c.send_flats([message(job, 13, ("short", 1), ("number", 5), ("number", 0), ("raw", b"GET /"))])
        got, closed = b"", False
        while not closed:
            r = self.next(c, job)
            action = r.byte()
            if action != 28:
                self.assertEqual((action, r.number()), (13, 5))
                continue
            self.assertEqual(r.short(), 1)
            event = r.long()
            if event == routed.FD_READ:
                got += r.raw(r.number())
            else:
                self.assertEqual(event, routed.FD_CLOSE)
                closed = True
        self.assertEqual(got, b"hello")
        c.send_flats([message(job, 7, ("short", 1))])
        r = self.next(c, job)
        while r.byte() == 13:                   # the send's answer may come late
            self.assertEqual(r.number(), 5)
            r = self.next(c, job)
        r.pos -= 1
        self.assertEqual((r.byte(), r.number(), r.short()), (7, 0, 1))
        t.join(5)
        listener.close()

    def test_failures_come_as_errors_and_notifications(self):
        # Bound for the whole test and never listening: calls to it are
        # refused, and no other process is given the port meanwhile.
        free = socket.socket()
        self.addCleanup(free.close)
        free.bind(("127.0.0.1", 0))
        port = free.getsockname()[1]
        c = self.logged_on()
        job, _ = self.open(c)
        c.send_flats([message(job, 11, ("number", 2), ("number", 1), ("number", 0), ("short", 4)),
                      message(job, 5, ("short", 4), ("long", 0x31)),
                      message(job, 8, ("short", 4), ("raw", sockaddr(port)), ("number", 16))])
        got = {}
        for _ in range(4):
            r = self.next(c, job)
            action = r.byte()
            got[action] = (r.short(), r.long()) if action == 30 else None
        self.assertEqual(sorted(got), [5, 8, 11, 30])
        self.assertEqual(got[30], (4, routed.makelong(routed.FD_CONNECT, 10061)))
        # A socket the double does not know, and a name nobody has.
        c.send_flats([message(job, 12, ("short", 9), ("number", 10), ("number", 0)),
                      message(job, 10, ("string", "no-such-host.invalid"))])
        r = self.next(c, job)
        self.assertEqual((r.byte(), r.number(), r.number()), (12, 0xFFFF, routed.WSAENOTSOCK))
        r = self.next(c, job)
        self.assertEqual((r.byte(), r.short(), r.number()), (10, 0, routed.WSAHOST_NOT_FOUND))

    def test_a_stalled_double_answers_nothing(self):
        c = self.logged_on()
        job, _ = self.open(c)
        routed.MODE["stall"] = True
        c.send_flats([message(job, 0)])
        self.server.wait_for("routed", action=0)
        self.assertIsNone(c.recv_flats(timeout=0.3))


if __name__ == "__main__":
    unittest.main()
