"""What the fake peers share: the report each writes for its test, one line per check ("ok ..."
or "FAIL ..."), and the wait for the program to close its connection."""

import os
import socket
import time


class Report:
    def __init__(self, path):
        self.path = path
        self.lines = []
        self.failed = False

    def check(self, ok, what):
        self.lines.append(("ok " if ok else "FAIL ") + what)
        self.failed = self.failed or not ok
        # Written at every check, so a peer killed on a time-out still shows how far it got.
        with open(self.path, "w") as out:
            out.write("\n".join(self.lines) + "\n")


def announce(report_path, port):
    """REPORT.ready, naming the port the peer listens on: the test gave it port 0 and reads the
    system's choice there. Renamed into place, so it is never read half written."""
    with open(report_path + ".ready.tmp", "w") as out:
        out.write("%d\n" % port)
    os.replace(report_path + ".ready.tmp", report_path + ".ready")


def closed_within(connection, seconds, poll, trickle=b""):
    """Reads until the program closes `connection`; says whether it did within `seconds`.
    Meanwhile sends `trickle` one byte per `poll` seconds: a peer that speaks too slowly."""
    connection.settimeout(poll)
    deadline = time.monotonic() + seconds
    sent = 0
    while time.monotonic() < deadline:
        if sent < len(trickle):
            try:
                connection.sendall(trickle[sent:sent + 1])
            except OSError:
                break
            sent += 1
        try:
            if connection.recv(65536) == b"":
                break
        except socket.timeout:
            pass
        except OSError:
            break
    return time.monotonic() < deadline
