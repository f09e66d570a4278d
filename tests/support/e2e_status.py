#!/usr/bin/python3
"""Status page drills on the real program, its own X server, JACK dummy server and home folder.

    e2e_status.py PROGRAM page       a 64-track take watched from a phone-sized chromium page:
                                     the state, the clock, M within 1 s, a hostile track name shown
                                     as text, the stop with the take's length
    e2e_status.py PROGRAM requests   a 64-track take while hundreds of refused, oversized and
                                     malformed requests hit the page: every one refused or
                                     dropped, the page still served, every file exact
    e2e_status.py PROGRAM load       50 clients polling for 60 s during a 128-track take: every
                                     poll answered, the heartbeat on time, no sample lost

ORV_STATUS_SHOT=FILE makes the page drill write its phone-sized screenshot there as well.
Exit status 0 when every check holds.
"""
import http.client
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402
import e2e_record as rec  # noqa: E402

check = app.check
wait_for = app.wait_for
HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER = os.path.join(os.path.dirname(HERE), "browser")
TOKEN = "5f0c1d2e3a4b69788796a5b4c3d2e1f0"
HOSTILE = "</script><img src=x onerror=alert(1)>"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StatusShow(rec.Show):
    """The recording drills' show with `tracks` tracks (track 2 named HOSTILE) and the status page
    on 127.0.0.1 with a known token."""

    def __init__(self, work, log, tracks):
        super().__init__(work, log)
        self.tracks = tracks
        self.port = free_port()
        with open(os.path.join(self.tour, "tournee.json"), "w", encoding="utf-8") as f:
            voies = [{"nom": HOSTILE if k == 1 else f"Voie {k + 1}", "arme": True} for k in range(tracks)]
            json.dump({"format": 1, "nom": "Tournée test", "setlist": rec.SETLIST, "pistes": tracks,
                       "sorties": tracks, "voies": voies}, f, ensure_ascii=False)
        app.write_settings(self.home, {"dossier": self.root, "derniereTournee": self.tour, "pageEtat": "1",
                                       "pageEtatPort": str(self.port), "pageEtatInterfaces": "127.0.0.1",
                                       "pageEtatJeton": TOKEN})

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}?t={TOKEN}"

    def state(self):
        """The page's JSON, or None."""
        try:
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=3)
            c.request("GET", f"/etat.json?t={TOKEN}")
            r = c.getresponse()
            body = r.read()
            c.close()
            return json.loads(body) if r.status == 200 else None
        except (OSError, ValueError, http.client.HTTPException):
            return None

    def stop_take(self):
        self.click(1)
        time.sleep(0.3)
        self.click(1)
        return self.wait_take(lambda t: t.get("en_cours") is False, 20)


def check_exact(show, take, what):
    """Every file of the take equals its input (the recording drills' check, at this track count)."""
    kept = rec.TRACKS
    rec.TRACKS = len(take["pistes"])
    try:
        if not check(len(take["pistes"]) == show.tracks, f"{what}: {show.tracks} tracks in the take"):
            return None
        return rec.check_take_exact(show, take, what)
    finally:
        rec.TRACKS = kept


class Browser:
    """tests/browser/drive.mjs: one chromium page, a command a line."""

    def __init__(self, log):
        self.proc = subprocess.Popen(["node", os.path.join(BROWSER, "drive.mjs")], cwd=BROWSER, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log, text=True, preexec_fn=app.die_with_parent)
        app.started_programs.append(self.proc)
        ready = self.answer()
        if not ready.get("ok"):
            raise RuntimeError(f"the browser did not start: {ready}")

    def answer(self):
        line = self.proc.stdout.readline()
        return json.loads(line) if line else {"ok": False, "error": "the driver ended"}

    def __call__(self, cmd, **args):
        self.proc.stdin.write(json.dumps(dict(cmd=cmd, **args)) + "\n")
        self.proc.stdin.flush()
        a = self.answer()
        if not a.get("ok"):
            raise RuntimeError(f"{cmd}: {a.get('error')}")
        return a.get("value")

    def text(self, selector):
        return self(cmd="text", selector=selector)

    def close(self):
        try:
            self("close")
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def seconds(clock):
    try:
        h, m, s = (int(x) for x in clock.split(":"))
        return h * 3600 + m * 60 + s
    except (ValueError, AttributeError):
        return None


def drill_page(show):
    take = show.start_take()
    if not check(take is not None, "Record clicked: the take is filed in progress"):
        return
    b = Browser(show.log)
    try:
        b("open", url=show.url(), width=390, height=844, scheme="dark")
        check(wait_for(lambda: b.text("#etat") == "ENREGISTREMENT", 3, 0.1),
              f"the page shows the recording ({b.text('#etat')})")
        first = seconds(b.text("#horloge"))
        time.sleep(2.5)
        later = seconds(b.text("#horloge"))
        check(first is not None and later is not None and later >= first + 2,
              f"the clock advances ({first} s, then {later} s 2.5 s later)")

        before = int(b.text("#marqueurs"))
        pressed = time.monotonic()
        show.key("m")
        raised = wait_for(lambda: int(b.text("#marqueurs")) == before + 1, 1.0, 0.02)
        check(bool(raised), f"M raises the marker count within 1 s ({before} -> {b.text('#marqueurs')}, "
                            f"{(time.monotonic() - pressed) * 1000:.0f} ms)")

        names = b("eval", expr="[...document.querySelectorAll('.piste .nom')].map(e => e.textContent)")
        check(len(names) == show.tracks, f"one meter per armed track ({len(names)})")
        check(len(names) > 1 and names[1] == f"2 {HOSTILE}", f"the hostile track name shows as text: {names[1:2]}")
        check(b("eval", expr="document.querySelectorAll('img, script:not([nonce])').length") == 0,
              "the hostile name added no element to the page")
        check(b("dialogs") == [], "no script of the hostile name ran")
        check(b.text("#entrees") == "aucune signalée (pas de surveillance)", f"flagged inputs: {b.text('#entrees')}")
        check(b.text("#destinations dt") == show.root, f"the destination is the storage folder ({b.text('#destinations dt')})")

        b("shot", path=os.path.join(show.work, "page.png"))
        out = os.environ.get("ORV_STATUS_SHOT")
        if out:
            b("shot", path=out)
            b("scheme", value="light")
            time.sleep(0.5)
            base, ext = os.path.splitext(out)
            b("shot", path=base + "-claire" + ext)
            b("scheme", value="dark")
        wide = b("eval", expr="document.documentElement.scrollWidth")
        check(wide <= 390, f"the page fits a 390-pixel phone ({wide} px wide)")

        done = show.stop_take()
        if not check(done is not None, "two STOP clicks file the take"):
            return
        check(wait_for(lambda: b.text("#etat") == "ARRÊT", 3, 0.1), f"the page shows it stopped ({b.text('#etat')})")
        length = done["longueur"] // 48000
        clock = f"{length // 3600:02d}:{length // 60 % 60:02d}:{length % 60:02d}"
        check(wait_for(lambda: b.text("#horloge") == clock, 2, 0.1),
              f"the clock shows the take's length {clock} ({b.text('#horloge')})")
        check(done["perdus"] == 0, f"no sample lost ({done['perdus']})")
        check_exact(show, done, "page")
    finally:
        b.close()


def bad_requests():
    """Requests that must never get the state: no token, wrong token, other methods, oversized,
    malformed (fixed ones, then mutations)."""
    wrong = "ffffffffffffffffffffffffffffffff"
    t = f"?t={TOKEN}"
    fixed = [f"GET /etat.json HTTP/1.1\r\nHost: x\r\n\r\n", f"GET /?t={wrong} HTTP/1.1\r\nHost: x\r\n\r\n",
             f"GET /etat.json?t={TOKEN[:-1]} HTTP/1.1\r\n\r\n", f"GET /etat.json?T={TOKEN} HTTP/1.1\r\n\r\n"]
    for method in ("POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "TRACE", "CONNECT"):
        fixed.append(f"{method} /etat.json{t} HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd")
    fixed += [f"GET /etat.json{t} HTTP/1.1\r\nX-Big: {'a' * 65536}\r\n\r\n",
              f"GET /etat.json{t}&pad={'b' * 40000} HTTP/1.1\r\n\r\n",
              f"POST /etat.json{t} HTTP/1.1\r\nContent-Length: 8000000\r\n\r\n" + "c" * (1 << 20),
              "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
              "GET /%00 HTTP/1.1\r\n\r\n", "\r\n\r\n", "GET\r\n\r\n"]
    rnd = random.Random(25)
    base = "GET /etat.json?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n"
    out = [r.encode("latin-1") for r in fixed]
    while len(out) < 400:
        r = bytearray(base.encode())
        kind = rnd.randrange(4)
        if kind == 0:
            for _ in range(rnd.randint(1, 8)):
                r[rnd.randrange(len(r))] = rnd.randrange(256)
        elif kind == 1:
            del r[rnd.randrange(len(r)):]
        elif kind == 2:
            at = rnd.randrange(len(r))
            r[at:at] = bytes([rnd.randrange(256)]) * rnd.randint(1, 3000)
        else:
            r = bytearray(rnd.randrange(256) for _ in range(rnd.randint(1, 300)))
        out.append(bytes(r))
    return out


def send_raw(port, data, timeout=3.0):
    """The server's answer to `data` (b"" when it dropped the connection without one)."""
    reply = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            try:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # it closed while we wrote: its answer may be there
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
    except OSError:
        pass
    return reply


def drill_requests(show):
    take = show.start_take()
    if not check(take is not None, "Record clicked: the take is filed in progress"):
        return
    check(show.state() is not None, "the page serves its state to the token")
    requests = bad_requests()
    served, dropped, statuses = 0, 0, {}
    for data in requests:
        reply = send_raw(show.port, data)
        if not reply:
            dropped += 1
            continue
        status = reply[9:12].decode("latin-1", "replace")
        statuses[status] = statuses.get(status, 0) + 1
        served += status == "200"
    print(f"info status.bad_requests {len(requests)} answered {dict(sorted(statuses.items()))} dropped {dropped}", flush=True)
    check(served == 0, f"none of {len(requests)} bad requests got the state ({served} did)")
    check(statuses.get("403", 0) >= 4 and statuses.get("405", 0) >= 6, f"tokens and methods refused: {statuses}")
    check(show.run.proc.poll() is None, "the program keeps running")
    state = show.state()
    check(state is not None and state["etat"] == "enregistrement", "the page still serves the recording")
    time.sleep(2)
    done = show.stop_take()
    if not check(done is not None, "two STOP clicks file the take"):
        return
    check(done["perdus"] == 0, f"no sample lost ({done['perdus']})")
    check_exact(show, done, "requests")


def drill_load(show, clients=50, seconds_=60, rate=4.0):
    take = show.start_take()
    if not check(take is not None, "Record clicked: the take is filed in progress"):
        return
    stop = threading.Event()
    lock = threading.Lock()
    answered, failed, latencies, seqs = [0], [0], [], []

    def client(k):
        # As a browser: one connection kept while the server keeps it, a new one when it closed.
        next_at = time.monotonic() + k / (clients * rate)
        c = None
        while not stop.is_set():
            started = time.monotonic()
            ok, seq = False, None
            for attempt in range(2):
                try:
                    c = c or http.client.HTTPConnection("127.0.0.1", show.port, timeout=5)
                    c.request("GET", f"/etat.json?t={TOKEN}")
                    r = c.getresponse()
                    body = r.read()
                    if r.getheader("Connection", "").lower() == "close":
                        c.close()
                        c = None
                    state = json.loads(body)
                    ok = r.status == 200 and state["etat"] == "enregistrement"
                    seq = state["seq"] if ok else None
                    break
                except (OSError, ValueError, KeyError, http.client.HTTPException):
                    # a kept connection the server closed between two polls: once more on a new one
                    if c:
                        c.close()
                    c = None
            with lock:
                if ok:
                    answered[0] += 1
                    latencies.append(time.monotonic() - started)
                    if k == 0:
                        seqs.append((time.monotonic(), seq))
                else:
                    failed[0] += 1
            next_at += 1.0 / rate
            stop.wait(max(0.0, next_at - time.monotonic()))

    threads = [threading.Thread(target=client, args=(k,), daemon=True) for k in range(clients)]
    began = time.monotonic()
    for t in threads:
        t.start()
    stop.wait(seconds_)
    stop.set()
    for t in threads:
        t.join(10)
    wall = time.monotonic() - began
    latencies.sort()
    p99 = latencies[int(len(latencies) * 0.99)] * 1000 if latencies else float("nan")
    ticks = (seqs[-1][1] - seqs[0][1]) / (seqs[-1][0] - seqs[0][0]) if len(seqs) > 2 else 0.0
    print(f"info status.load_polls {answered[0]} in {wall:.0f} s ({answered[0] / wall:.0f}/s), p99 {p99:.1f} ms, "
          f"heartbeat {ticks:.1f} ticks/s", flush=True)
    check(failed[0] == 0 and answered[0] >= clients * seconds_ * rate * 0.9,
          f"every poll of {clients} clients answered ({answered[0]} answered, {failed[0]} failed)")
    # The snapshot's number rises once per tick: 30 a second while the 33 ms heartbeat keeps time.
    check(ticks >= 27.0, f"the heartbeat keeps its 33 ms tick under the load ({ticks:.1f} ticks/s)")
    done = show.stop_take()
    if not check(done is not None, "two STOP clicks file the take"):
        return
    check(done["perdus"] == 0, f"no sample lost ({done['perdus']})")
    check(done["longueur"] >= 48000 * seconds_, f"the take lasts the load ({done['longueur']} frames)")
    check_exact(show, done, "load")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program, drill = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix=f"orv-status-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        show = StatusShow(work, log, 128 if drill == "load" else 64)
        show.program = program
        {"page": drill_page, "requests": drill_requests, "load": drill_load}[drill](show)
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if show:
            show.stop()
        app.close_work(work, log)
    return 1 if app.failures else 0


if __name__ == "__main__":
    sys.exit(main())
