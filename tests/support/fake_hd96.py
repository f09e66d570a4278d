"""A fake Midas HD96 for the link's tests, on 127.0.0.1.

The console side is libzmq's own ROUTER socket (ZMTP 3.0, NULL mechanism, heartbeats on), so the
greeting, READY, framing, PING and PONG of the program are judged by a real ZMTP stack. The
messages are encoded and decoded by Google's protobuf library from message types declared here
with the field numbers the console uses.

    fake_hd96.py MODE PORT REPORT

MODE is "console" (subscriptions, names, scenes, heartbeats), "huge" (a message over 64 MiB,
then the reconnection), "notzmtp" (a peer that answers with something else), "trickle" (a
greeting one byte at a time) or "silent" (accepts and says nothing). REPORT gets one line per
check, "ok ..." or "FAIL ..."; REPORT.ready appears once the port is open. Exit status 0 when
every check passed. Every wait is bounded.
"""
import socket
import sys
import time

import zmq
from zmq.utils.monitor import recv_monitor_message
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

from peer_report import Report, announce, closed_within

SCENE = "msg:SharedTransient;pt:Automation/0;param:CurrentScene;"
SCENE_NAME = "msg:SharedTransient;pt:Automation/0;param:CurrentSceneName;"


def input_path(j):
    return "msg:SharedParameter;pt:enVirtualMicInputs/%d;param:Name;" % j


EXPECTED_PATHS = [SCENE, SCENE_NAME] + [input_path(j) for j in range(128)]


def build_messages():
    """Message types from field numbers: a subscription and a pushed update."""
    f = descriptor_pb2.FileDescriptorProto(name="hd96_fake.proto", package="hd96", syntax="proto3")
    T = descriptor_pb2.FieldDescriptorProto

    def message(name, fields):
        m = f.message_type.add(name=name)
        for fname, number, ftype, type_name, repeated in fields:
            fd = m.field.add(name=fname, number=number, type=ftype,
                             label=T.LABEL_REPEATED if repeated else T.LABEL_OPTIONAL)
            if type_name:
                fd.type_name = ".hd96." + type_name

    message("Flag", [("on", 1, T.TYPE_INT32, None, False)])
    message("PathHolder", [("path", 4, T.TYPE_STRING, None, False)])
    message("Target", [("flag", 1, T.TYPE_MESSAGE, "Flag", False),
                       ("holder", 3, T.TYPE_MESSAGE, "PathHolder", False)])
    message("Subscribe", [("target", 3, T.TYPE_MESSAGE, "Target", False)])
    message("Value", [("text", 2, T.TYPE_STRING, None, False),
                      ("other", 3, T.TYPE_STRING, None, False)])
    message("Entry", [("path", 1, T.TYPE_STRING, None, False),
                      ("value", 2, T.TYPE_MESSAGE, "Value", False)])
    message("Group", [("entries", 2, T.TYPE_MESSAGE, "Entry", True)])
    message("Update", [("groups", 2, T.TYPE_MESSAGE, "Group", True)])

    pool = descriptor_pool.DescriptorPool()
    pool.Add(f)
    names = ["Subscribe", "Update"]
    if hasattr(message_factory, "GetMessageClass"):
        return [message_factory.GetMessageClass(pool.FindMessageTypeByName("hd96." + n)) for n in names]
    factory = message_factory.MessageFactory(pool)
    return [factory.GetPrototype(pool.FindMessageTypeByName("hd96." + n)) for n in names]


Subscribe, Update = build_messages()


def update(entries, groups=1):
    """entries: (path, value, field) with field 2 or 3 for the value text."""
    message = Update()
    per_group = (len(entries) + groups - 1) // groups
    for g in range(groups):
        group = message.groups.add()
        for path, value, field in entries[g * per_group:(g + 1) * per_group]:
            entry = group.entries.add(path=path)
            if field == 2:
                entry.value.text = value
            else:
                entry.value.other = value
    return message.SerializeToString()


class Console:
    def __init__(self, port, report):
        self.report = report
        self.context = zmq.Context()
        self.router = self.context.socket(zmq.ROUTER)
        self.router.setsockopt(zmq.LINGER, 0)
        self.router.setsockopt(zmq.ROUTER_MANDATORY, 1)
        # A reconnecting program brings the same identity; the new connection takes over.
        self.router.setsockopt(zmq.ROUTER_HANDOVER, 1)
        # The program must answer libzmq's PINGs: with no PONG libzmq drops it within 1.5 s
        # (short enough for the tests below to notice, long enough for a loaded CI machine).
        self.router.setsockopt(zmq.HEARTBEAT_IVL, 100)
        self.router.setsockopt(zmq.HEARTBEAT_TIMEOUT, 1500)
        self.monitor = self.router.get_monitor_socket(
            zmq.EVENT_HANDSHAKE_SUCCEEDED | zmq.EVENT_DISCONNECTED | zmq.EVENT_HANDSHAKE_FAILED_PROTOCOL
            | zmq.EVENT_HANDSHAKE_FAILED_NO_DETAIL)
        # port 0: one the system chooses, kept through an unbind and bind again
        self.router.bind("tcp://127.0.0.1:%s" % (port or "*"))
        self.endpoint = self.router.getsockopt(zmq.LAST_ENDPOINT).decode()
        self.port = int(self.endpoint.rsplit(":", 1)[1])
        self.events = []
        self.identity = None

    def poll_events(self):
        while self.monitor.poll(0):
            self.events.append(recv_monitor_message(self.monitor)["event"])

    def wait_event(self, event, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.monitor.poll(50):
                got = recv_monitor_message(self.monitor)["event"]
                self.events.append(got)
                if got == event:
                    return True
        return False

    def subscriptions(self, seconds=10):
        """The 130 subscriptions, decoded by protobuf; checks order, flag and exact bytes."""
        paths, flags, exact, frames = [], [], True, True
        deadline = time.monotonic() + seconds
        while len(paths) < 130 and time.monotonic() < deadline:
            if not self.router.poll(50):
                continue
            parts = self.router.recv_multipart()
            frames = frames and len(parts) == 2
            self.identity = parts[0]
            body = parts[-1]
            sub = Subscribe.FromString(body)
            paths.append(sub.target.holder.path)
            flags.append(sub.target.flag.on)
            exact = exact and sub.SerializeToString() == body
        self.report.check(paths == EXPECTED_PATHS, "130 subscriptions in order (%d received)" % len(paths))
        self.report.check(all(f == 1 for f in flags) and exact and frames,
                          "subscriptions are single frames holding exactly the expected message")
        self.report.check(self.identity is not None and self.identity.startswith(b"OrvoRavelo_"),
                          "routing identity from READY: %r" % self.identity)
        return len(paths) == 130

    def send(self, body):
        self.router.send_multipart([self.identity, body])

    def stay(self, seconds):
        """Keeps the connection serviced (heartbeats), collecting anything the program sends."""
        extra = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.router.poll(20):
                self.router.recv_multipart()
                extra += 1
        self.poll_events()
        return extra

    def close(self):
        self.monitor.close(0)
        self.router.close(0)
        self.context.term()


def run_console(port, report, ready):
    console = Console(port, report)
    ready(console.port)
    if not console.wait_event(zmq.EVENT_HANDSHAKE_SUCCEEDED, 10):
        report.check(False, "ZMTP handshake with the program")
        return
    handshake = time.monotonic()
    report.check(True, "ZMTP handshake with the program")
    if not console.subscriptions():
        return

    # Names: eight messages of sixteen entries in two groups, the text in field 2 or 3.
    for first in range(0, 128, 16):
        console.send(update([(input_path(j), "  Entrée %d  " % (j + 1), 2 + j % 2)
                             for j in range(first, first + 16)], groups=2))
    # The scene current at connection: remembered by the program, not reported.
    console.send(update([(SCENE, "3", 2), (SCENE_NAME, "Intro", 3)]))

    time.sleep(max(0.0, 3.0 - (time.monotonic() - handshake)))
    console.send(update([(SCENE, "4", 2)]))
    time.sleep(0.05)
    console.send(update([(SCENE_NAME, "Couplet", 2)]))
    console.stay(0.6)
    console.send(update([(SCENE_NAME, "Couplet bis", 3)]))
    # Unknown paths and commands are ignored by the program; libzmq would refuse malformed ones.
    console.send(update([("msg:SharedParameter;pt:enVirtualMicInputs/3;param:Mute;", "1", 2)]))
    # Long enough for the program's own PING (every 5 s), which libzmq judges too.
    extra = console.stay(2.5)

    report.check(zmq.EVENT_DISCONNECTED not in console.events,
                 "connection kept through libzmq heartbeats (events %s)" % console.events)
    report.check(extra == 0, "nothing but subscriptions sent as messages (%d more)" % extra)
    console.close()


def run_huge(port, report, ready):
    console = Console(port, report)
    ready(console.port)
    if not (console.wait_event(zmq.EVENT_HANDSHAKE_SUCCEEDED, 10) and console.subscriptions()):
        report.check(False, "first connection")
        return
    console.send(b"\x00" * (64 * 1024 * 1024 + 1))
    started = time.monotonic()
    dropped = console.wait_event(zmq.EVENT_DISCONNECTED, 10)
    report.check(dropped, "program ends the connection on a message over 64 MiB (%.2f s)"
                 % (time.monotonic() - started))
    # Refused for a second, so that the program shows the lost link whatever its retry timing.
    console.router.unbind(console.endpoint)
    time.sleep(1.0)
    console.router.bind(console.endpoint)
    again = console.wait_event(zmq.EVENT_HANDSHAKE_SUCCEEDED, 10) and console.subscriptions()
    report.check(again, "program connects again and subscribes")
    console.send(update([(input_path(7), "Retour", 2)]))
    console.stay(0.5)
    console.close()


def accept_one(port, ready, seconds=10):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    server.settimeout(seconds)
    ready(server.getsockname()[1])
    connection, _ = server.accept()
    server.close()
    return connection


def receive_for(connection, seconds):
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        connection.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            break
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def run_notzmtp(port, report, ready):
    connection = accept_one(port, ready)
    connection.sendall(b"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n".ljust(64, b" "))
    data = receive_for(connection, 1.5)
    report.check(len(data) == 64 and data[0] == 0xFF and data[9] == 0x7F,
                 "only the program's greeting arrives, no READY (%d bytes)" % len(data))
    connection.close()


def run_slow(port, report, ready, trickle):
    connection = accept_one(port, ready)
    greeting = b"\xff" + b"\x00" * 8 + b"\x7f\x03\x00NULL" + b"\x00" * 16 + b"\x00" + b"\x00" * 31
    report.check(closed_within(connection, 20, 0.1, greeting if trickle else b""), "program closed the connection")
    connection.close()


def main():
    mode, port, report_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    report = Report(report_path)

    def ready(bound):
        announce(report_path, bound)

    runs = {
        "console": run_console,
        "huge": run_huge,
        "notzmtp": run_notzmtp,
        "trickle": lambda p, r, d: run_slow(p, r, d, True),
        "silent": lambda p, r, d: run_slow(p, r, d, False),
    }
    try:
        runs[mode](port, report, ready)
    except Exception as error:  # reported, so that the test shows what went wrong
        report.check(False, "%s: %r" % (type(error).__name__, error))
    sys.exit(1 if report.failed or not report.lines else 0)


if __name__ == "__main__":
    main()
