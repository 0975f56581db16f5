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
                   [--late-ack N] [--late-ms MS] [--bare-close] [--cancel-after BYTES]
                   [--close-after BYTES] [--faults-once]
                   "update get protocol=OK foo|xmodem-crc\\r" ...

An answer is written with Python escapes ("\\r", "\\n", "\\x00"); "<N*c>" inside it stands for N
copies of the character c (a long line or a run without a line end); an answer that begins
with "!" goes out whole, in one write. A command given several times gets its answers in turn,
the last one again and again. A command without an entry gets no answer.

With --rack the table starts with a whole rack's answers ("H-Series Tarn-A", version V1.00,
"xmodem-1k", state READY, erase OK); the answers given on the command line replace them. Every
rack answer starts with CR LF: what is left of rx's cancel bytes then cannot hide the line. The
erase takes --erase-seconds and prints "ERASE <n>%" lines. "update fileput xmodem-1k" hands the
stream to Debian's rx (lrzsz), which writes --rx-file (a relative name) in --rx-dir:

- "TRANSFER <n>" lines report each multiple of 64 KiB relayed to rx, then the whole count;
- rx sits behind a socketpair relay, not on the socket itself: rx takes a repeated EOT as noise,
  so the relay passes an EOT on only after rx has answered the one before;
- --rate limits the bytes relayed to rx per second;
- when rx exits the rack answers "OK" (exit 0) or "ERROR STORAGE" and prints "TRANSFER END <code>";
- --kill-rx-after kills rx once that many bytes were relayed, and the rack then stays silent;
- --late-ack holds rx's Nth ACK back for --late-ms (1300) before the host gets it, so that a host
  that resends after a second of silence hears both ACKs of that block (rx acknowledges the
  repeated block too);
- --bare-close sends the answer after rx without its leading CR LF, right behind what rx sent;
- --cancel-after kills rx once that many bytes were relayed and sends the standard cancel (three
  CAN bytes) with "ERROR MISC" and CR LF right behind it;
- --close-after closes the connection once that many bytes were relayed;
- --faults-once keeps --kill-rx-after, --cancel-after and --close-after to the first transfer, so
  that the host's retry goes through.

With --progress-acks the rack goes on after each "ERASE" and "TRANSFER" line only once a line
has come on its standard input: a test that passes these lines on to the rack's progress
parameter acknowledges each when it is set, so that the parameter changes before the rack
answers, as on a real rack (without that, a test that falls behind sets the parameter after the
host was told that the update ended).
"""
import codecs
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
EOT = b"\x04"
ACK = b"\x06"
CANCEL = "\\x18\\x18\\x18"
CLOSE = object()  # the rack closes the connection instead of answering
PROGRESS_STEP = 64 * 1024


def expand(text):
    decoded = codecs.decode(text, "unicode_escape")
    return re.sub(r"<(\d+)\*(.)>", lambda m: m.group(2) * int(m.group(1)), decoded).encode("latin-1")


class Options:
    def __init__(self, args):
        self.address, self.port, self.seed = "127.0.0.1", 0, 1
        self.serve = self.rack = False
        self.rx_dir, self.rx_file, self.rx_options = None, "received.bin", []
        self.rate, self.kill_after, self.erase_seconds = 0, 0, 0.0
        self.progress_acks = False
        self.late_ack, self.late_ms, self.bare_close = 0, 1300, False
        self.cancel_after, self.close_after = 0, 0
        self.faults_once, self.transfers = False, 0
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
                self.late_ack = int(args.pop(0))
            elif arg == "--late-ms":
                self.late_ms = int(args.pop(0))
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


def send_answer(connection, answer, chooser):
    whole = answer.startswith("!")
    data = expand(answer[1:] if whole else answer)
    if whole:
        connection.sendall(data)
        return
    at = 0
    while at < len(data):
        size = chooser.randint(1, 7) if len(data) < 4096 else chooser.randint(1000, 7000)
        connection.sendall(data[at:at + size])
        at += size
        time.sleep(0.002)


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


def pass_rx_answer(connection, data, options, acks_seen):
    """Sends what rx wrote on to the host, holding rx's --late-ack'th ACK back; the ACKs so far."""
    for at, byte in enumerate(data):
        if byte != ACK[0]:
            continue
        acks_seen += 1
        if acks_seen == options.late_ack:
            connection.sendall(data[:at])
            print("ACK HELD %d" % acks_seen, flush=True)
            time.sleep(options.late_ms / 1000.0)
            connection.sendall(data[at:])
            return acks_seen + data[at + 1:].count(ACK)
    connection.sendall(data)
    return acks_seen


def relay_to_rx(connection, options):
    """Runs rx behind a socketpair; the answer for the host, or None when the host went away
    (or the rack is to stay silent)."""
    ours, theirs = socket.socketpair()
    argv = ["rx"] + options.rx_options + ["-q", options.rx_file]
    rx = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL, cwd=options.rx_dir)
    theirs.close()
    report_progress(options, "TRANSFER START")
    relayed, next_report = 0, PROGRESS_STEP
    eot_unanswered = False
    killed = False
    acks_seen = 0
    options.transfers += 1
    faulty = not options.faults_once or options.transfers == 1
    limits = ((options.kill_after, "RX KILLED"), (options.cancel_after, "RX CANCELLED"),
              (options.close_after, "CLOSING")) if faulty else ()
    chunk = 1024 if options.rate else 65536
    while True:
        readable, _, _ = select.select([connection, ours], [], [], 0.5)
        if ours in readable:
            try:
                data = ours.recv(65536)
            except ConnectionResetError:
                data = b""  # rx left with bytes of ours unread
            if not data:
                break
            eot_unanswered = False
            if not killed:
                acks_seen = pass_rx_answer(connection, data, options, acks_seen)
        if connection in readable:
            data = connection.recv(chunk)
            if not data:
                rx.kill()
                rx.wait()
                ours.close()
                return None
            if killed:
                continue
            if data.strip(EOT) == b"":
                if eot_unanswered:
                    continue
                data = EOT
                eot_unanswered = True
            try:
                ours.sendall(data)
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
    if killed:
        return None
    answer = "OK\\r\\n" if code == 0 else "ERROR STORAGE\\r\\n"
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
                answer = relay_to_rx(connection, options)
                if answer is CLOSE:
                    connection.close()
                    return
                if answer is None:
                    silent = True
                    pending = b""
                    break
                send_answer(connection, answer, chooser)
                continue
            queue = queue or [""]
            answer = queue.pop(0) if len(queue) > 1 else queue[0]
            if options.rack and text == "update erase _flashrom" and "OK" in answer:
                erase(options)
            send_answer(connection, answer, chooser)
    connection.close()


def main():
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
