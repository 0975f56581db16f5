#!/usr/bin/env python3
"""A rack's side of the text update protocol, for tests (standard library only).

Listens on 127.0.0.1 (or --address; port 0: any free one), prints "READY <port>", takes one
connection (with --serve one after another until killed) and answers every command it reads
(framed by carriage returns) from the table given on the command line, writing each answer in
chunks of random size (1 to 7 bytes, a moment apart) so that the host sees answers cut anywhere.
Prints "COMMAND <text>" for every command it read.

    update_rack.py [--address A] [--port N] [--seed N] [--serve] [--rack]
                   [--rx-dir DIR] [--rx-file NAME] [--rx-option OPT]... [--rate BYTES_PER_S]
                   [--kill-rx-after BYTES] [--erase-seconds S] [--progress-acks]
                   [--late-ack N]... [--late-ms MS] [--answer-delay MS] [--late-from-block N]
                   [--eot-late MS] [--eot-answer-after-copy] [--start-naks MS] [--timeout-naks MS]
                   [--nak-first-eot] [--nak-block N]... [--damage-block N]...
                   [--copy-delays BLOCK:MS,MS,...]... [--link-delay MS-MS]
                   [--answer-twice] [--repeat-gap MS-MS] [--own-receiver]
                   [--own-wait MS] [--own-crc] [--timeouts-per-transfer] [--answer-pace MS]
                   [--lose-byte N]... [--lose-packet N]... [--lose-answer N]...
                   [--garble-eot-answer] [--garble-byte HEX] [--bare-close] [--close-line TEXT]
                   [--close-every-byte MS] [--babble SECONDS] [--cancel-after BYTES]
                   [--close-after BYTES] [--error-after BYTES] [--faults-once]
                   "update get protocol=OK foo|xmodem-crc\\r" ...

An answer is written with Python escapes ("\\r", "\\n", "\\x00"); "<N*c>" inside it stands for N
copies of the character c (a long line or a run without a line end); an answer that begins
with "!" goes out whole, in one write. A command given several times gets its answers in turn,
the last one again and again. A command without an entry gets no answer (a whole rack's
answer to it: see --rack).

With --rack the table starts with a whole rack's answers ("H-Series Tarn-A", version V1.00,
"xmodem-1k", state READY, erase OK); the answers given on the command line replace them, and a
line the rack does not know (a stray byte in front of a command makes one) gets "ERROR COMMAND",
as a rack's command reader answers it. Every rack answer starts with CR LF: what is left of
rx's cancel bytes then cannot hide the line. The erase takes --erase-seconds and prints
"ERASE <n>%" lines. "update fileput xmodem-1k" hands the stream to Debian's rx (lrzsz), which
writes --rx-file (a relative name) in --rx-dir:

- "TRANSFER <n>" lines report each multiple of 64 KiB relayed to rx, then the whole count;
- rx sits behind a socketpair relay, not on the socket itself; the relay hands rx the host's
  bytes unchanged (rx wants a second of quiet behind an EOT: a copy of the EOT inside that second
  spoils it). Once rx has exited the relay reads nothing more from the host: what the host sends
  after that reaches the rack's command reader;
- --rate limits the bytes relayed to rx per second;
- when rx exits the rack answers "OK" (exit 0; --close-line gives another text, such as
  "CRC OK, ERROR STORAGE", in Python escapes) or "ERROR STORAGE" and prints "TRANSFER END <code>";
- --kill-rx-after kills rx once that many bytes were relayed, and the rack then stays silent;
- what rx answers goes to the host in order, each piece not before its time: --answer-delay
  makes all of it MS late (a slow receiver or link), with --late-from-block only from the
  first copy of block N on ("LATE FROM BLOCK <n>"); --eot-late makes the answer to an EOT reach
  the host MS after the EOT reached the rack (rx's own second of quiet included; "EOT LATE"
  is printed); --late-ack (given once or more) holds rx's Nth ACK back for --late-ms (1300)
  after what went before it and prints "ACK HELD <n>", so that a host that resends after a
  second of silence hears both ACKs of that block (rx acknowledges the repeated block too);
- --eot-answer-after-copy holds rx's answer to the first EOT until a copy of the EOT has reached
  the rack (rx has ended by then, and the copy goes to the command reader); "EOT HELD" is printed
  when it is let go;
- --start-naks sends a NAK of the rack's own every MS ms until the host's first packet reaches
  it, as a receiver that starts in checksum mode and repeats its start quickly does ("START
  NAKS" is printed once the first packet came, when it sent any);
- --timeout-naks sends a NAK of the rack's own whenever MS ms have passed since its receiver last
  got a whole packet (a copy --nak-block took out is none) and since its last such NAK, from the
  first packet up to the first EOT, as a receiver whose wait for a packet runs out after MS does
  (rx's own wait is 5 s and more, and its -t does not shorten it); "TIMEOUT NAK" is printed for
  each;
- --nak-first-eot answers the transfer's first EOT with a NAK of the rack's own, as receivers
  that want the EOT twice do, and hands only the later ones to rx ("EOT NAKED" is printed);
- --nak-block takes the first copy of data block N out of the stream and answers it with a NAK
  of the rack's own, as for a block damaged on the line ("BLOCK NAKED <n>" is printed); given
  several times for one block, it refuses that many of its first copies; --damage-block flips a
  data byte of block N's first copy on its way to rx, which refuses it ("BLOCK DAMAGED <n>";
  given several times for one block, that many of its first copies);
- --copy-delays BLOCK:MS,MS,... (once or more) makes the answer to the first, second, ... copy of
  data block BLOCK (its number on the wire) that reaches the rack go to the host that many ms
  late, in place of --answer-delay (a --link-delay still adds); later copies are answered as
  usual. It is the answer's delay from the copy's arrival, and the order is kept: an answer due
  sooner than one before it waits behind it. rx's ACKs and NAKs are taken as answers to the
  packets handed to it, in order (one with none left is rx's own start or time-out NAK); a copy
  rx swallowed unanswered would shift that. The rack's own NAK of a --nak-block copy answers
  that copy;
- --link-delay MIN-MAX makes a slow link: every piece of the host's bytes reaches the rack, and
  every piece of the rack's answers reaches the host, a random MIN to MAX ms late, in order;
- --answer-twice answers every packet twice: each ACK and NAK that answers a data block or an
  EOT (rx's, and the rack's own NAKs of --nak-block and --nak-first-eot) goes to the host twice;
  a NAK that answers no packet (a start or time-out NAK) goes once. The repeat goes right behind
  the answer, in the same write, so that the host races ahead (rx itself cannot take packets
  right behind each other: --own-receiver puts a plain receiver of this script, "--receive
  FILE", in its place); with --repeat-gap MIN-MAX it goes in a write of its own, a random MIN
  to MAX ms after the answer (answers behind it keep their order and wait for it);
- --own-wait sets the plain receiver's wait for a packet (10000 ms, as rx's); it gives up at
  its tenth time-out for one packet, with --timeouts-per-transfer at its tenth of the whole
  transfer (a NAK after each time-out but the last, its start byte until a packet came);
  --own-crc starts it with 'C' and has it check CRC-16, as a CRC receiver does;
- --answer-pace makes a line that needs MS ms per answer: each ACK and NAK (rx's and the
  rack's own) reaches the host no sooner than MS ms after the one before it, and no sooner than
  it would without the pace, so that answers queue behind each other;
- single losses on the line in front of the receiver: --lose-byte drops one data byte of block
  N's first copy ("BYTE LOST <n>"; rx then reads a short block), --lose-packet drops block N's
  first copy whole, unanswered ("PACKET LOST <n>"), --lose-answer drops the receiver's answer
  to block N's first copy ("ANSWER LOST <n>"; the answers are matched to the packets as for
  --copy-delays). N is the block's number on the wire; each may be given several times (for
  --lose-byte and --lose-packet given several times for one block: that many of its first
  copies);
- --garble-eot-answer turns rx's first answer to an EOT into a byte that is neither ACK, NAK
  nor CAN (0x86, an ACK with its top bit flipped, or --garble-byte) and prints "EOT ANSWER
  GARBLED";
- --bare-close sends the answer after rx without its leading CR LF, right behind what rx sent;
- --close-every-byte sends the answer after rx one byte at a time, MS ms apart ("CLOSING LINE
  BYTE BY BYTE");
- --babble sends text for SECONDS once rx has ended, before the answer: about 10 kB a second of
  lower-case letters, digits and punctuation, now and then a console word in capitals ("BROKEN",
  "OKAY"; never an answer word), with a line end now and then, as a rack's console chattering
  ("BABBLE", then "BABBLE END <bytes>");
- --cancel-after kills rx once that many bytes were relayed and sends the standard cancel (three
  CAN bytes) with "ERROR MISC" and CR LF right behind it;
- --close-after closes the connection once that many bytes were relayed;
- --error-after kills rx once that many bytes were relayed and sends "ERROR STORAGE" with CR LF
  and nothing else, as a rack whose receiver gives up without a cancel ("RX GAVE UP");
- --faults-once keeps --kill-rx-after, --cancel-after and --close-after to the first transfer, so
  that the host's retry goes through.

With --progress-acks the rack goes on after each "ERASE" and "TRANSFER" line only once a line
has come on its standard input: a test that passes these lines on to the rack's progress
parameter acknowledges each when it is set, so that the parameter changes before the rack
answers, as on a real rack (without that, a test that falls behind sets the parameter after the
host was told that the update ended).
"""
import codecs
import collections
import os
import random
import re
import select
import socket
import subprocess
import sys
import time

RACK_ANSWERS = {
    "update get productname": "\\r\\nOK H-Series Tarn-A\\r\\n",
    "update get version": "\\r\\nOK V1.00\\r\\n",
    "update get protocol": "\\r\\nOK xmodem-1k\\r\\n",
    "update get updatestate": "\\r\\nOK READY\\r\\n",
    "update erase _flashrom": "\\r\\nOK\\r\\n",
}
FILEPUT = "update fileput xmodem-1k"
UNKNOWN_LINE = "\\r\\nERROR COMMAND\\r\\n"
EOT = b"\x04"
ACK = b"\x06"
NAK = b"\x15"
SOH, STX = 0x01, 0x02
CANCEL = "\\x18\\x18\\x18"
CLOSE = object()  # the rack closes the connection instead of answering
FROM_RX = object()  # an answer of rx, to the oldest packet it has not answered yet
NO_PACKET = "none"  # an answer to no packet: a start NAK, or a receiver's time-out NAK
PROGRESS_STEP = 64 * 1024


def expand(text):
    decoded = codecs.decode(text, "unicode_escape")
    return re.sub(r"<(\d+)\*(.)>", lambda m: m.group(2) * int(m.group(1)), decoded).encode("latin-1")


def milliseconds_range(text):
    """"MIN-MAX" (or "MS") as (MIN, MAX)."""
    low, _, high = text.partition("-")
    return int(low), int(high or low)


class Options:
    def __init__(self, args):
        self.address, self.port, self.seed = "127.0.0.1", 0, 1
        self.serve = self.rack = False
        self.rx_dir, self.rx_file, self.rx_options = None, "received.bin", []
        self.rate, self.kill_after, self.erase_seconds = 0, 0, 0.0
        self.progress_acks = False
        self.late_acks, self.late_ms, self.bare_close = set(), 1300, False
        self.answer_delay, self.eot_late, self.nak_first_eot = 0, 0, False
        self.cancel_after, self.close_after = 0, 0
        self.faults_once, self.transfers = False, 0
        self.nak_blocks = collections.Counter()  # block number: copies still to refuse
        self.damage_blocks = collections.Counter()  # block number: first copies still to damage
        self.copy_delays = {}  # block number: the delays of its first copies' answers, in ms
        self.link_delay = (0, 0)
        self.answer_twice = self.garble_eot_answer = False
        self.repeat_gap = None
        self.close_every_byte = 0
        self.babble = 0.0
        self.garble_byte = 0x86
        self.eot_answer_after_copy = False
        self.start_naks = 0
        self.timeout_naks = 0
        self.error_after = 0
        self.own_receiver = False
        self.own_wait = 10000
        self.own_crc = False
        self.timeouts_per_transfer = False
        self.answer_pace = 0
        # block number: first copies still to lose a byte of, or whole
        self.lose_bytes, self.lose_packets = collections.Counter(), collections.Counter()
        self.lose_answers = set()
        self.close_line = "OK"
        self.late_from_block = -1
        self.answers = {}
        given = {}
        while args:
            arg = args.pop(0)
            if arg == "--address":
                self.address = args.pop(0)
            elif arg == "--port":
                self.port = int(args.pop(0))
            elif arg == "--seed":
                self.seed = int(args.pop(0))
            elif arg == "--serve":
                self.serve = True
            elif arg == "--rack":
                self.rack = True
            elif arg == "--rx-dir":
                self.rx_dir = args.pop(0)
            elif arg == "--rx-file":
                self.rx_file = args.pop(0)
            elif arg == "--rx-option":
                self.rx_options.append(args.pop(0))
            elif arg == "--rate":
                self.rate = int(args.pop(0))
            elif arg == "--kill-rx-after":
                self.kill_after = int(args.pop(0))
            elif arg == "--erase-seconds":
                self.erase_seconds = float(args.pop(0))
            elif arg == "--progress-acks":
                self.progress_acks = True
            elif arg == "--late-ack":
                self.late_acks.add(int(args.pop(0)))
            elif arg == "--late-ms":
                self.late_ms = int(args.pop(0))
            elif arg == "--answer-delay":
                self.answer_delay = int(args.pop(0))
            elif arg == "--eot-late":
                self.eot_late = int(args.pop(0))
            elif arg == "--nak-first-eot":
                self.nak_first_eot = True
            elif arg == "--nak-block":
                self.nak_blocks[int(args.pop(0))] += 1
            elif arg == "--copy-delays":
                block, _, delays = args.pop(0).partition(":")
                self.copy_delays[int(block)] = [int(ms) for ms in delays.split(",")]
            elif arg == "--damage-block":
                self.damage_blocks[int(args.pop(0))] += 1
            elif arg == "--link-delay":
                self.link_delay = milliseconds_range(args.pop(0))
            elif arg == "--late-from-block":
                self.late_from_block = int(args.pop(0))
            elif arg == "--own-receiver":
                self.own_receiver = True
            elif arg == "--own-wait":
                self.own_wait = int(args.pop(0))
            elif arg == "--timeouts-per-transfer":
                self.timeouts_per_transfer = True
            elif arg == "--own-crc":
                self.own_crc = True
            elif arg == "--answer-pace":
                self.answer_pace = int(args.pop(0))
            elif arg == "--lose-byte":
                self.lose_bytes[int(args.pop(0))] += 1
            elif arg == "--lose-packet":
                self.lose_packets[int(args.pop(0))] += 1
            elif arg == "--lose-answer":
                self.lose_answers.add(int(args.pop(0)))
            elif arg == "--close-line":
                self.close_line = args.pop(0)
            elif arg == "--answer-twice":
                self.answer_twice = True
            elif arg == "--repeat-gap":
                self.repeat_gap = milliseconds_range(args.pop(0))
            elif arg == "--close-every-byte":
                self.close_every_byte = int(args.pop(0))
            elif arg == "--babble":
                self.babble = float(args.pop(0))
            elif arg == "--garble-eot-answer":
                self.garble_eot_answer = True
            elif arg == "--garble-byte":
                self.garble_byte = int(args.pop(0), 16)
            elif arg == "--eot-answer-after-copy":
                self.eot_answer_after_copy = True
            elif arg == "--start-naks":
                self.start_naks = int(args.pop(0))
            elif arg == "--timeout-naks":
                self.timeout_naks = int(args.pop(0))
            elif arg == "--error-after":
                self.error_after = int(args.pop(0))
            elif arg == "--bare-close":
                self.bare_close = True
            elif arg == "--cancel-after":
                self.cancel_after = int(args.pop(0))
            elif arg == "--close-after":
                self.close_after = int(args.pop(0))
            elif arg == "--faults-once":
                self.faults_once = True
            else:
                command, _, answer = arg.partition("=")
                given.setdefault(command, []).append(answer)
        if self.rack:
            self.answers = {command: [answer] for command, answer in RACK_ANSWERS.items()}
        self.answers.update(given)


def answer_bytes(answer):
    """An answer's bytes, and whether it goes out in one write ("!" in front)."""
    whole = answer.startswith("!")
    return expand(answer[1:] if whole else answer), whole


def send_answer(connection, answer, chooser):
    data, whole = answer_bytes(answer)
    if whole:
        connection.sendall(data)
        return
    at = 0
    while at < len(data):
        size = chooser.randint(1, 7) if len(data) < 4096 else chooser.randint(1000, 7000)
        connection.sendall(data[at:at + size])
        at += size
        time.sleep(0.002)


BABBLE_TEXT = b"abcdefghijklmnopqrstuvwxyz0123456789 .,:;-_=+()/#"
BABBLE_WORDS = (b"BROKEN ", b"TOKENS ", b"OKAY ", b"CHECKSUM ")


def babble(connection, options, chooser):
    """--babble: text with a line end now and then, about 10 kB a second, holding no answer word
    (capitals only in console words such as "BROKEN" and "OKAY": no "OK" of its own, no "ERROR")."""
    print("BABBLE", flush=True)
    end = time.monotonic() + options.babble
    sent = 0
    while time.monotonic() < end:
        text = bytes(chooser.choice(BABBLE_TEXT) for _ in range(chooser.randint(1, 200)))
        if chooser.random() < 0.2:
            text += chooser.choice(BABBLE_WORDS)
        if chooser.random() < 0.3:
            text += b"\r\n"
        connection.sendall(text)
        sent += len(text)
        time.sleep(0.01)
    print("BABBLE END %d" % sent, flush=True)


def send_closing_line(connection, answer, options, chooser):
    """The rack's answer once rx has ended: behind --babble's text, and byte by byte with
    --close-every-byte."""
    if options.babble:
        babble(connection, options, chooser)
    if not options.close_every_byte:
        send_answer(connection, answer, chooser)
        return
    data, _ = answer_bytes(answer)
    print("CLOSING LINE BYTE BY BYTE", flush=True)
    for at in range(len(data)):
        if at:
            time.sleep(options.close_every_byte / 1000.0)
        connection.sendall(data[at:at + 1])


def report_progress(options, line):
    """Prints a progress line; with --progress-acks waits for its acknowledgement."""
    print(line, flush=True)
    if options.progress_acks and not sys.stdin.readline():
        sys.exit(0)  # the test went away


def erase(options):
    steps = 4
    for step in range(steps + 1):
        report_progress(options, "ERASE %d%%" % (step * 100 // steps))
        if step < steps:
            time.sleep(options.erase_seconds / steps)


class Outgoing:
    """What goes to the host during a transfer: in order, each piece not before its time."""

    def __init__(self, options, chooser, handed):
        self.options = options
        self.chooser = chooser
        self.handed = handed  # the packets handed to rx that it has not answered yet, in order
        self.garbled = False
        self.late = options.late_from_block < 0  # --answer-delay in force
        self.pieces = collections.deque()
        self.last_due = 0.0
        self.acks_seen = 0
        self.eot_at = None  # when the EOT now waiting for its answer reached the rack
        self.held = False  # the EOT's answer waits for the EOT's copy
        self.held_once = False
        self.paced_at = None  # when --answer-pace let the last answer go
        self.lose_answers = set(options.lose_answers)  # blocks whose first copy's answer is still to lose

    def add(self, data, due):
        self.last_due = max(due, self.last_due)
        if not data:
            return
        if self.pieces and self.pieces[-1][0] == self.last_due:
            self.pieces[-1] = (self.last_due, self.pieces[-1][1] + data)  # one write, as before
        else:
            self.pieces.append((self.last_due, data))

    def copy_delay(self, packet):
        """The delay --copy-delays gives the answer to a packet ((block, copy) of a data block),
        or None."""
        if not isinstance(packet, tuple):
            return None
        delays = self.options.copy_delays.get(packet[0], [])
        return delays[packet[1] - 1] / 1000.0 if packet[1] <= len(delays) else None

    def answer(self, data, packet=FROM_RX):
        """Queues what rx sent, or what the rack answers on its own: to `packet` ((block, copy) of
        a data block, or EOT), or to none (NO_PACKET). Each ACK and NAK of rx answers the oldest
        packet handed to it and not yet answered; one with none left is rx's own (its start or
        time-out NAK)."""
        now = time.monotonic()
        line = link_delay(self.options, self.chooser)
        usual = now + (self.options.answer_delay / 1000.0 if self.late else 0.0) + line
        eot_answer = self.eot_at is not None
        if eot_answer and self.options.eot_late:
            usual = max(usual, self.eot_at + self.options.eot_late / 1000.0)
            print("EOT LATE", flush=True)
        if eot_answer and self.options.eot_answer_after_copy and not self.held_once:
            self.held = self.held_once = True
        self.eot_at = None
        for byte in data:
            answered = packet
            if byte not in (ACK[0], NAK[0]):
                answered = NO_PACKET
            elif packet is FROM_RX:
                answered = self.handed.popleft() if self.handed else NO_PACKET
            due = usual
            late = self.copy_delay(answered)
            if late is not None:
                due = now + late + line
            if isinstance(answered, tuple) and answered[1] == 1 and answered[0] in self.lose_answers:
                self.lose_answers.discard(answered[0])
                print("ANSWER LOST %d" % answered[0], flush=True)
                continue
            if eot_answer and self.options.garble_eot_answer and not self.garbled and byte == ACK[0]:
                self.garbled = True
                byte = self.options.garble_byte
                print("EOT ANSWER GARBLED", flush=True)
            if byte == ACK[0]:
                self.acks_seen += 1
                if self.acks_seen in self.options.late_acks:
                    print("ACK HELD %d" % self.acks_seen, flush=True)
                    due = max(due, self.last_due) + self.options.late_ms / 1000.0
            if self.options.answer_pace and byte in (ACK[0], NAK[0]):
                if self.paced_at is not None:
                    due = max(due, self.paced_at + self.options.answer_pace / 1000.0)
                self.paced_at = max(due, self.last_due)
            self.add(bytes([byte]), due)
            if self.options.answer_twice and answered is not NO_PACKET:
                self.repeat(bytes([byte]), due)

    def repeat(self, answer, due):
        """--answer-twice: the answer once more, right behind it or --repeat-gap later."""
        if self.options.repeat_gap is None:
            self.add(answer, due)
            return
        low, high = self.options.repeat_gap
        self.add(answer, due + self.chooser.uniform(low, high) / 1000.0)

    def send_due(self, connection):
        now = time.monotonic()
        while self.pieces and self.pieces[0][0] <= now and not self.held:
            connection.sendall(self.pieces.popleft()[1])

    def wait(self, longest):
        if not self.pieces:
            return longest
        return max(0.0, min(longest, self.pieces[0][0] - time.monotonic()))


def link_delay(options, chooser):
    low, high = options.link_delay
    return chooser.uniform(low, high) / 1000.0 if high else 0.0


class HostPackets:
    """Follows the sender's packets in what the host sends: finds its EOTs, counts the copies of
    each data block, takes out the copies --nak-block refuses, damages the first copy of a chosen
    block, and keeps the packets handed to rx in order (for --copy-delays)."""

    def __init__(self, options):
        self.left = 0  # bytes of the packet under way still to come
        self.check = 1  # 1: sum, 2: CRC (rx's start decides)
        self.header = None  # a packet's first byte, held until its block number is known
        self.dropping = False
        self.copy = None  # (block number, copy) of the packet under way
        self.copies = collections.Counter()  # copies of each block that reached the rack
        self.handed = collections.deque()  # packets handed to rx, not yet answered
        self.at = 0  # offset in the packet under way
        self.damaging = False
        self.nak_blocks, self.damage_blocks = collections.Counter(options.nak_blocks), collections.Counter(options.damage_blocks)
        self.lose_bytes, self.lose_packets = collections.Counter(options.lose_bytes), collections.Counter(options.lose_packets)
        self.losing_byte = False
        self.lost = False  # the packet under way is lost on the line: no answer at all
        self.late_from_block, self.late = options.late_from_block, False
        self.seen_packet = False  # the host's first packet has reached the rack
        self.packet_at = None  # when the receiver last got a whole packet
        self.seen_eot = False

    def started(self, data):
        if data[:1] == b"C":
            self.check = 2

    def split(self, data):
        """Pieces in order: ("data", bytes) to relay, ("eot", None), ("refused", (block, copy))."""
        pieces, keep = [], bytearray()

        def flush():
            if keep:
                pieces.append(("data", bytes(keep)))
                keep.clear()

        for byte in data:
            if self.left:
                self.left -= 1
                self.at += 1
                if self.header is not None:
                    header, self.header = self.header, None
                    self.copies[byte] += 1
                    self.copy = (byte, self.copies[byte])
                    if self.nak_blocks[byte] > 0:
                        self.nak_blocks[byte] -= 1
                        self.dropping = True
                    elif self.lose_packets[byte] > 0:
                        self.lose_packets[byte] -= 1
                        self.dropping = self.lost = True
                        print("PACKET LOST %d" % byte, flush=True)
                    else:
                        keep.append(header)
                    if self.lose_bytes[byte] > 0 and not self.dropping:
                        self.lose_bytes[byte] -= 1
                        self.losing_byte = True
                        print("BYTE LOST %d" % byte, flush=True)
                    if byte == self.late_from_block:
                        self.late_from_block, self.late = -1, True
                        print("LATE FROM BLOCK %d" % byte, flush=True)
                    if self.damage_blocks[byte] > 0 and not self.dropping:
                        self.damage_blocks[byte] -= 1
                        self.damaging = True
                        print("BLOCK DAMAGED %d" % byte, flush=True)
                if self.damaging and self.at == 10:
                    byte ^= 0xFF
                    self.damaging = False
                if self.losing_byte and self.at == 10:
                    self.losing_byte = False
                elif not self.dropping:
                    keep.append(byte)
                    if not self.left:
                        self.handed.append(self.copy)
                        self.packet_at = time.monotonic()
                elif not self.left:
                    self.dropping = False
                    if self.lost:
                        self.lost = False
                        continue
                    flush()
                    pieces.append(("refused", self.copy))
                continue
            if byte in (SOH, STX):
                self.seen_packet = True
                self.left = 3 + (128 if byte == SOH else 1024) + self.check - 1
                self.header, self.at = byte, 0
            elif byte == EOT[0]:
                self.packet_at, self.seen_eot = time.monotonic(), True
                flush()
                pieces.append(("eot", None))
            else:
                keep.append(byte)
        flush()
        return pieces


def release_on_eot_copy(connection, outgoing, hold_until):
    """Lets the held answer to the EOT go once a copy of the EOT waits in what the host sent (the
    copy itself stays for the command reader), or after a minute."""
    ready, _, _ = select.select([connection], [], [], 0.1)
    waiting = connection.recv(65536, socket.MSG_PEEK) if ready else b""
    if EOT in waiting or (hold_until is not None and time.monotonic() > hold_until):
        outgoing.held = False
        print("EOT HELD", flush=True)
    elif ready:
        time.sleep(0.05)  # something else waits: look again a little later


def relay_to_rx(connection, options, chooser):
    """Runs rx behind a socketpair; the answer for the host, or None when the host went away
    (or the rack is to stay silent)."""
    ours, theirs = socket.socketpair()
    argv = ["rx"] + options.rx_options + ["-q", options.rx_file]
    if options.own_receiver:
        argv = [sys.executable, os.path.abspath(__file__), "--receive", options.rx_file, str(options.own_wait)]
        if options.timeouts_per_transfer:
            argv.append("--timeouts-per-transfer")
        if options.own_crc:
            argv.append("--crc")
    rx = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL, cwd=options.rx_dir)
    theirs.close()
    report_progress(options, "TRANSFER START")
    relayed, next_report = 0, PROGRESS_STEP
    killed = False
    rx_done = False
    packets = HostPackets(options)
    outgoing = Outgoing(options, chooser, packets.handed)
    arriving = collections.deque()  # what the host sent, with when it reaches the rack
    heard_rx = False
    first_eot = options.nak_first_eot
    options.transfers += 1
    faulty = not options.faults_once or options.transfers == 1
    limits = ((options.kill_after, "RX KILLED"), (options.cancel_after, "RX CANCELLED"),
              (options.close_after, "CLOSING"), (options.error_after, "RX GAVE UP")) if faulty else ()
    start_naks, next_start_nak = 0, time.monotonic() + options.start_naks / 1000.0
    timed_out_at = 0.0  # when the rack last sent a time-out NAK
    hold_until = None
    chunk = 1024 if options.rate else 65536
    while True:
        outgoing.send_due(connection)
        if rx_done:
            if outgoing.held:
                release_on_eot_copy(connection, outgoing, hold_until)
                hold_until = hold_until or time.monotonic() + 60.0
                continue
            if not outgoing.pieces:
                break
            time.sleep(outgoing.wait(0.5))
            continue
        if options.start_naks and not packets.seen_packet and time.monotonic() >= next_start_nak:
            start_naks += 1
            outgoing.answer(NAK, NO_PACKET)
            next_start_nak += options.start_naks / 1000.0
        elif options.start_naks and packets.seen_packet and start_naks:
            print("START NAKS", flush=True)
            start_naks = 0
        longest = outgoing.wait(0.5)
        if options.timeout_naks and packets.packet_at is not None and not packets.seen_eot:
            timeout_due = max(packets.packet_at, timed_out_at) + options.timeout_naks / 1000.0
            if time.monotonic() >= timeout_due:
                timed_out_at = time.monotonic()
                print("TIMEOUT NAK", flush=True)
                outgoing.answer(NAK, NO_PACKET)
                continue
            longest = max(0.0, min(longest, timeout_due - time.monotonic()))
        if options.start_naks and not packets.seen_packet:
            longest = max(0.0, min(longest, next_start_nak - time.monotonic()))
        if arriving:
            longest = max(0.0, min(longest, arriving[0][0] - time.monotonic()))
        readable, _, _ = select.select([connection, ours], [], [], longest)
        if ours in readable:
            try:
                data = ours.recv(65536)
            except ConnectionResetError:
                data = b""  # rx left with bytes of ours unread
            if not data:
                rx_done = True
                continue  # what the host sends from now on is for the rack's command reader
            if not heard_rx:
                packets.started(data)
                heard_rx = True
            if not killed:
                outgoing.answer(data)
        if connection in readable:
            data = connection.recv(chunk)
            if not data:
                rx.kill()
                rx.wait()
                ours.close()
                return None
            if killed:
                continue
            due = time.monotonic() + link_delay(options, chooser)
            arriving.append((max(due, arriving[-1][0]) if arriving else due, data))
        while arriving and arriving[0][0] <= time.monotonic() and not killed:
            data = arriving.popleft()[1]
            for kind, piece in packets.split(data):
                outgoing.late = outgoing.late or packets.late
                if kind == "refused":
                    print("BLOCK NAKED %d" % piece[0], flush=True)
                    outgoing.answer(NAK, piece)
                    continue
                if kind == "eot":
                    outgoing.eot_at = time.monotonic()
                    if first_eot:
                        first_eot = False
                        print("EOT NAKED", flush=True)
                        outgoing.answer(NAK, EOT)
                        continue
                    piece = EOT
                    packets.handed.append(EOT)
                try:
                    ours.sendall(piece)
                except OSError:
                    pass
            relayed += len(data)
            while relayed >= next_report:
                report_progress(options, "TRANSFER %d" % next_report)
                next_report += PROGRESS_STEP
            for limit, ending in limits:
                if limit and relayed >= limit and not killed:
                    rx.kill()
                    killed = ending
                    print(ending, flush=True)
            if options.rate:
                time.sleep(len(data) / options.rate)
    code = rx.wait()
    ours.close()
    report_progress(options, "TRANSFER %d" % relayed)
    report_progress(options, "TRANSFER END %d" % code)
    if killed == "RX CANCELLED":
        return "!" + CANCEL + "ERROR MISC\\r\\n"
    if killed == "CLOSING":
        return CLOSE
    if killed == "RX GAVE UP":
        return "ERROR STORAGE\\r\\n" if options.bare_close else "\\r\\nERROR STORAGE\\r\\n"
    if killed:
        return None
    answer = options.close_line + "\\r\\n" if code == 0 else "ERROR STORAGE\\r\\n"
    return answer if options.bare_close else "\\r\\n" + answer


def serve_connection(connection, options, chooser):
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    silent = False
    while True:
        data = connection.recv(65536)
        if not data:
            break
        if silent:
            continue
        pending += data
        while b"\r" in pending:
            command, _, pending = pending.partition(b"\r")
            text = command.decode("latin-1")
            if not text:
                continue
            print("COMMAND %s" % text, flush=True)
            queue = options.answers.get(text)
            if queue is None and text == FILEPUT and options.rack and options.rx_dir:
                answer = relay_to_rx(connection, options, chooser)
                if answer is CLOSE:
                    connection.close()
                    return
                if answer is None:
                    silent = True
                    pending = b""
                    break
                send_closing_line(connection, answer, options, chooser)
                continue
            if queue is None and options.rack:
                queue = [UNKNOWN_LINE]
            queue = queue or [""]
            answer = queue.pop(0) if len(queue) > 1 else queue[0]
            if options.rack and text == "update erase _flashrom" and "OK" in answer:
                erase(options)
            send_answer(connection, answer, chooser)
    connection.close()


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def receive(path, wait_ms, per_transfer, crc):
    """A plain XMODEM receiver on standard input and output (checksum, or CRC-16 with crc;
    128- and 1024-byte blocks): unlike rx it takes packets that arrive right behind each other,
    as a receiver reading a stream does. Like rx it waits for a packet ten times (wait_ms each),
    with a NAK after each wait but the last (its start byte, NAK or 'C', until the first packet
    came); with per_transfer the ten are counted over the whole transfer, not for each packet.
    Exit 0 with the file written at the EOT, 1 when it gives up."""
    pending = bytearray()
    timeouts = [0]  # the transfer's time-outs so far
    start = b"C" if crc else NAK
    seen = [False]  # a packet came

    def take(count, waits=1):
        while len(pending) < count:
            ready, _, _ = select.select([0], [], [], wait_ms / 1000.0)
            if not ready and waits > 1:
                timeouts[0] += 1
                if not per_transfer or timeouts[0] < 10:
                    waits -= 1
                    os.write(1, NAK if seen[0] else start)
                    continue
            chunk = os.read(0, 65536) if ready else b""
            if not chunk:
                return None
            pending.extend(chunk)
        taken = bytes(pending[:count])
        del pending[:count]
        return taken

    stored, expected = bytearray(), 1
    os.write(1, start)
    while True:
        head = take(1, 10)
        if head is None:
            os.write(1, b"\x18\x18")
            return 1
        if head == EOT:
            with open(path, "wb") as out:
                out.write(stored)
            os.write(1, ACK)
            return 0
        if head[0] not in (SOH, STX):
            continue
        seen[0] = True
        size = 128 if head[0] == SOH else 1024
        rest = take(2 + size + (2 if crc else 1))
        if rest is None:
            return 1
        number, complement, block = rest[0], rest[1], rest[2:2 + size]
        good = crc16(block) == int.from_bytes(rest[2 + size:], "big") if crc else sum(block) & 0xFF == rest[2 + size]
        if number ^ complement != 0xFF or not good:
            os.write(1, NAK)
        elif number == expected & 0xFF:
            stored.extend(block)
            expected += 1
            os.write(1, ACK)
        elif number == (expected - 1) & 0xFF:
            os.write(1, ACK)  # a repeated block
        else:
            os.write(1, b"\x18\x18")
            return 1


def main():
    if sys.argv[1:2] == ["--receive"]:
        sys.exit(receive(sys.argv[2], int(sys.argv[3]), "--timeouts-per-transfer" in sys.argv[4:], "--crc" in sys.argv[4:]))
    options = Options(sys.argv[1:])
    chooser = random.Random(options.seed)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((options.address, options.port))
    listener.listen(4)
    print("READY %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        print("CONNECTED", flush=True)
        try:
            serve_connection(connection, options, chooser)
        except OSError as error:
            print("FAILED %r" % error, flush=True)
            connection.close()
        print("CLOSED", flush=True)
        if not options.serve:
            break


if __name__ == "__main__":
    main()
