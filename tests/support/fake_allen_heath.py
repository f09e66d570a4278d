"""A fake Allen & Heath mixer (MIDI over TCP) for the link's tests, on 127.0.0.1.

The program's name requests are decoded by mido's MIDI parser; the name replies, Bank Select and
Program Change messages are built by mido.

    fake_allen_heath.py MODE PORT REPORT [BASE]

MODE is "dlive" (expects 128 name requests), "avantis" (64) or "sq" (none), each followed by
scenes and a dropped connection that the program must come back from; "trickle" sends a
Program Change one byte at a time, slowly; "silent" accepts and says nothing. BASE is the
zero-based MIDI channel (default 0). REPORT gets one line per check ("ok ..." or "FAIL ...");
REPORT.ready appears once the port listens. Every wait is bounded.
"""
import socket
import sys
import time

import mido

from peer_report import Report, announce, closed_within

HEADER = [0x00, 0x00, 0x1A, 0x50, 0x10]


def name_reply(base, channel, name):
    data = HEADER + [0x01, 0x00, base, 0x02, channel] + list(name.encode("ascii"))
    return bytes(mido.Message("sysex", data=data).bin())


def bank(base, value):
    return bytes(mido.Message("control_change", channel=base, control=0, value=value).bytes())


def program(base, value):
    return bytes(mido.Message("program_change", channel=base, program=value).bytes())


class Mixer:
    def __init__(self, port):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.connection = None
        self.parser = mido.Parser()

    def reopen(self, closed_for):
        """Refuses connections for a while, so that the program shows the lost link. The port
        stays bound meanwhile, not listening: refused, and taken by nothing else."""
        self.server.close()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", self.port))
        time.sleep(closed_for)
        self.server.listen(1)

    def accept(self, seconds):
        self.server.settimeout(seconds)
        try:
            self.connection, _ = self.server.accept()
        except socket.timeout:
            return False
        self.parser = mido.Parser()
        return True

    def requests(self, base, seconds, until=None, answer=True):
        """Name requests received for `seconds` (or until `until` of them), answered with names."""
        channels, malformed = [], []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and (until is None or len(channels) < until):
            self.connection.settimeout(max(0.01, min(0.1, deadline - time.monotonic())))
            try:
                chunk = self.connection.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                break
            self.parser.feed(chunk)
            for message in self.parser:
                data = list(message.data) if message.type == "sysex" else None
                if data is None or len(data) != 10 or data[:8] != HEADER + [0x01, 0x00, base] or data[8] != 0x01:
                    malformed.append(message.hex())
                    continue
                channels.append(data[9])
                if answer:
                    # Spaces around the name: the program stores it trimmed.
                    self.connection.sendall(name_reply(base, data[9], " Ch%d " % (data[9] + 1)))
        return channels, malformed

    def send(self, data):
        self.connection.sendall(data)

    def drop(self):
        self.connection.close()
        self.connection = None


def run_mixer(mode, port, base, report, ready):
    count = {"dlive": 128, "avantis": 64, "sq": 0}[mode]
    mixer = Mixer(port)
    ready(mixer.port)
    if not mixer.accept(10):
        report.check(False, "program connects")
        return
    wait = 2.0 if count == 0 else 6.0
    channels, malformed = mixer.requests(base, wait, until=count or None)
    if count:  # nothing more may come once every channel was asked
        more, bad = mixer.requests(base, 0.5)
        channels += more
        malformed += bad
    report.check(channels == list(range(count)), "name requests for channels 0 to %d in order (%d received)"
                 % (count - 1, len(channels)))
    report.check(not malformed, "every request is the 12-byte name request (%s)" % malformed)

    other = (base + 1) % 16
    scenes = b"".join([
        bank(base, 1), program(base, 4),                 # scene 133
        program(base, 5), bytes([6]),                    # 134, then 135 by running status
        bank(other, 0), program(other, 1),               # another channel: ignored
        bytes([0xC0 + base, 0xF8, 9]),                   # clock byte inside: 138
        program(base, 9),                                # the same again: reported again
        bank(base, 0), bytes([0xB0 + base, 32, 5]),      # Bank Select LSB is not the bank
        name_reply(base, 200 % 128, "Cut")[:-3],         # SysEx cut by the next status byte
        program(base, 0),                                # 1
    ])
    mixer.send(scenes)
    time.sleep(0.5)
    mixer.drop()
    mixer.reopen(1.0)

    # The program comes back after its retry wait.
    if not mixer.accept(10):
        report.check(False, "program connects again")
        return
    report.check(True, "program connects again")
    channels, _ = mixer.requests(base, 1.0 if count == 0 else 3.0, until=min(count, 8) or None)
    report.check(channels == list(range(min(count, 8))), "name requests start again at channel 0")
    mixer.send(program(base, 2))  # bank is 0 again on a new connection: scene 3
    # Stay until the program lets go, bounded.
    report.check(closed_within(mixer.connection, 15, 0.1), "program closes the connection when stopped")


def run_slow(port, base, report, ready, trickle):
    mixer = Mixer(port)
    ready(mixer.port)
    if not mixer.accept(10):
        report.check(False, "program connects")
        return
    message = bank(base, 0) + program(base, 7)
    report.check(closed_within(mixer.connection, 20, 0.2, message if trickle else b""), "program closed the connection")


def main():
    mode, port, report_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    base = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    report = Report(report_path)

    def ready(bound):
        announce(report_path, bound)

    try:
        if mode in ("trickle", "silent"):
            run_slow(port, base, report, ready, mode == "trickle")
        else:
            run_mixer(mode, port, base, report, ready)
    except Exception as error:
        report.check(False, "%s: %r" % (type(error).__name__, error))
    sys.exit(1 if report.failed or not report.lines else 0)


if __name__ == "__main__":
    main()
