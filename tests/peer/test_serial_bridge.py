"""The serial bridge's framing and windowing, without a line or a double."""

import unittest

import serial_bridge as sb


def bodies(bridge):
    """The packet bodies the bridge has for the line, in the line's order,
    taken off it."""
    raw = bytearray()
    while bridge.next_frame():
        raw += bridge.out
        bridge.out.clear()
    return sb.FrameAssembler(lambda text: None).feed(bytes(raw))


class Framing(unittest.TestCase):
    def test_known_frames(self):
        for body, wire in [
            (b"A", "10 02 41 10 03 58 E5 10 04"),
            (b"C\x00\x02", "10 02 43 00 02 10 03 64 BF 10 04"),
            (b"+\x01\x00\x05", "10 02 2B 01 00 05 10 03 4E C4 10 04"),
            # DLE, XON and XOFF in the body are stuffed.
            (b"\x10\x11\x13", "10 02 10 10 10 51 10 53 10 03 %02X %02X 10 04"
             % tuple(divmod(sb.binascii.crc_hqx(b"\x10\x11\x13", 0), 256))),
        ]:
            self.assertEqual(sb.frame(body), bytes.fromhex(wire), body)

    def test_assembly_keeps_good_frames_and_drops_bad_ones(self):
        good = sb.frame(b"D\x01\x00\x07" + bytes(range(256)) * 2)
        bad_crc = bytearray(sb.frame(b"H"))
        bad_crc[-4] ^= 0x01
        cut = sb.frame(b"S\x01\x00\x01")[:5]           # a new frame start cuts it off
        too_long = sb.frame(b"D\x01\x00\x00" + bytes(519))   # 525 bytes with the CRC
        line = b"noise" + good + bytes(bad_crc) + cut + sb.frame(b"A") + too_long + b"\x10\x02\x10\x03\x10\x04"
        self.assertEqual(sb.FrameAssembler(lambda text: None).feed(line),
                         [good[2:6] + bytes(range(256)) * 2, b"A"])


class Window(unittest.TestCase):
    def setUp(self):
        self.bridge = sb.Bridge(master=-1, host="127.0.0.1", port=0, poll_ms=500, trace=False)
        self.bridge.in_call = True

    def test_sends_a_burst_then_polls_and_goes_back_on_a_nak(self):
        b = self.bridge
        b.queue_flat(bytes(1100))                       # 1102 bytes: 3 packets
        sent = bodies(b)
        self.assertEqual([(p[:1], p[3]) for p in sent], [(b"D", 0), (b"D", 1), (b"D", 2), (b"S", 3)])
        self.assertEqual(len(sent[0]) - 4, 512)
        self.assertEqual(sent[0][4:6], b"\x04\x4c")     # the length, high byte first
        b.on_packet(sb.seq_body("-", 1))
        self.assertEqual([(p[:1], p[3]) for p in bodies(b)], [(b"D", 1), (b"D", 2), (b"S", 3)])
        # Each poll is answered: then nothing is awaited.
        b.on_packet(sb.seq_body("+", 3))
        b.on_packet(sb.seq_body("+", 3))
        self.assertEqual((b.queue, b.poll_at, bodies(b)), ([], None, []))
        # A reply outside the window changes nothing.
        b.queue_flat(b"x")
        bodies(b)
        b.on_packet(sb.seq_body("+", 99))
        self.assertEqual(len(b.queue), 1)

    def test_an_ack_goes_back_only_for_packets_sent_before_its_poll(self):
        b = self.bridge
        b.queue_flat(bytes(1100))
        bodies(b)                                       # D0 D1 D2 S3
        b.queue_flat(bytes(10))
        bodies(b)                                       # D3 S4, still on its way
        # The answer to the first poll misses packet 2: it goes again.
        b.on_packet(sb.seq_body("+", 2))
        self.assertEqual([(p[:1], p[3]) for p in bodies(b)], [(b"D", 2), (b"D", 3), (b"S", 4)])
        # The answer to the second covers all it polled: nothing goes again.
        b.on_packet(sb.seq_body("+", 4))
        self.assertEqual(bodies(b), [])

    def test_answers_to_polls_sent_before_a_go_back_send_nothing_again(self):
        b = self.bridge
        b.queue_flat(bytes(1100))
        bodies(b)                                       # D0 D1 D2 S3
        b.queue_flat(bytes(10))
        bodies(b)                                       # D3 S4
        # 1 was lost: the NAK goes back, and 1 to 3 are on their way again.
        b.on_packet(sb.seq_body("-", 1))
        self.assertEqual([(p[:1], p[3]) for p in bodies(b)], [(b"D", 1), (b"D", 2), (b"D", 3), (b"S", 4)])
        # The answers to the two polls sent before it still miss 1.
        b.on_packet(sb.seq_body("+", 1))
        b.on_packet(sb.seq_body("+", 1))
        self.assertEqual(bodies(b), [])
        # The answer to the poll after it covers everything.
        b.on_packet(sb.seq_body("+", 4))
        self.assertEqual((b.queue, b.poll_at, bodies(b)), ([], None, []))
        # A poll of the current run that finds a gap still goes back.
        b.queue_flat(bytes(1100))
        bodies(b)                                       # D4 D5 D6 S7
        b.on_packet(sb.seq_body("+", 5))
        self.assertEqual([(p[:1], p[3]) for p in bodies(b)], [(b"D", 5), (b"D", 6), (b"S", 7)])

    def test_a_late_answer_is_taken_for_its_own_poll(self):
        # A pause on the line outlasts the wait for an answer, which starts
        # only once the poll is on the line; the poll goes again, and the
        # late answer comes before the repeated poll is out.
        b = self.bridge
        b.queue_flat(bytes(1100))
        self.assertEqual(b.poll_at, sb.math.inf)
        bodies(b)                                       # D0 D1 D2 S3
        b.poll_at = 0
        b.on_timer()
        b.on_packet(sb.seq_body("+", 3))
        bodies(b)                                       # S3 again
        b.queue_flat(bytes(10))
        bodies(b)                                       # D3 S4, on its way
        # The answer to the repeated poll sends nothing again.
        b.on_packet(sb.seq_body("+", 3))
        self.assertEqual(bodies(b), [])
        b.on_packet(sb.seq_body("+", 4))
        self.assertEqual((b.queue, b.poll_at, bodies(b)), ([], None, []))

    def test_a_go_back_leaves_no_packet_of_the_old_run_to_go(self):
        # The line has taken two packets when the NAK for 1 comes: the next
        # packet on the line is 1, not packets the old run had made ready.
        b = self.bridge
        b.queue_flat(bytes(5000))                       # 10 packets
        for _ in range(2):
            b.next_frame()
            b.out.clear()
        b.on_packet(sb.seq_body("-", 1))
        self.assertEqual([(p[:1], p[3]) for p in bodies(b)][:2], [(b"D", 1), (b"D", 2)])
        # An answer past the packet to send next: sending goes on from it.
        b.on_packet(sb.seq_body("-", 1))
        b.next_frame()
        b.out.clear()
        b.on_packet(sb.seq_body("+", 10))
        self.assertEqual(b.next, 10)
        self.assertEqual([p for p in bodies(b) if p[:1] == b"D"], [])

    def test_answers_go_ahead_of_queued_data(self):
        b = self.bridge
        b.queue_flat(bytes(5000))
        b.next_frame()                                  # the first frame is on its way
        first = bytes(b.out)
        b.on_packet(sb.seq_body("S", 0))
        b.out.clear()
        sent = bodies(b)
        self.assertEqual(sb.FrameAssembler(lambda text: None).feed(first)[0][:1], b"D")
        self.assertEqual(sent[0], sb.seq_body("+", 0))
        self.assertEqual([p[:1] for p in sent[1:]], [b"D"] * 9 + [b"S"])

    def test_takes_packets_in_order_with_one_nak_per_gap(self):
        b = self.bridge
        got = []
        b.sock = None
        b.take_data = lambda data: got.append(bytes(data))
        b.on_packet(sb.seq_body("D", 0) + b"a")
        b.on_packet(sb.seq_body("D", 1) + bytes(513))  # more than a packet holds: dropped
        b.on_packet(sb.seq_body("D", 2) + b"c")
        b.on_packet(sb.seq_body("D", 3) + b"d")
        b.on_packet(sb.seq_body("S", 4))
        self.assertEqual(bodies(b), [sb.seq_body("-", 1), sb.seq_body("+", 1)])
        b.on_packet(sb.seq_body("D", 1) + b"b")
        self.assertEqual(got, [b"a", b"b"])

    def test_reassembles_messages_across_packets(self):
        b = self.bridge
        sent = []

        class Sock:
            def sendall(self, data):
                sent.append(data)

        b.sock = Sock()
        wire = b"\x00\x03abc\x02\x58" + bytes(600)   # two messages, the second over two packets
        for i, at in enumerate(range(0, len(wire), 512)):
            b.on_packet(sb.seq_body("D", i) + wire[at:at + 512])
        self.assertEqual(sent, [sb.framing.encode_frame(b"abc"), sb.framing.encode_frame(bytes(600))])


class Calls(unittest.TestCase):
    def test_a_repeated_call_keeps_the_call_but_a_call_after_data_starts_a_new_one(self):
        b = sb.Bridge(master=-1, host="127.0.0.1", port=0, poll_ms=500, trace=False)
        made, closed = [], []

        class Sock:
            def __init__(self, n):
                self.n = n

            def sendall(self, data):
                pass

            def close(self):
                closed.append(self.n)

        def connect():
            made.append(len(made))
            b.sock = Sock(made[-1])
            return True

        b.connect = connect
        call = b"C" + sb.VERSION.to_bytes(2, "big")
        b.on_packet(call)
        b.on_packet(call)                               # its answer was lost: the same call
        self.assertEqual((made, bodies(b)), ([0], [b"A", b"A"]))
        b.on_packet(sb.seq_body("D", 0) + b"\x00\x01x")
        b.queue_flat(b"y")
        # The line was cut and the caller starts over: the old connection
        # goes, nothing of the old call is sent, sequence numbers start again.
        b.on_packet(call)
        self.assertEqual((made, closed, bodies(b)), ([0, 1], [0], [b"A"]))
        self.assertEqual(b.expected, 0)


if __name__ == "__main__":
    unittest.main()
