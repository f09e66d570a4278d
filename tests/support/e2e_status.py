#!/usr/bin/python3
"""Status page drills on the real program, its own X server, JACK dummy server and home folder.

    e2e_status.py PROGRAM page       a 64-track take watched from a phone-sized chromium page:
                                     the state, the clock, M within 1 s, track 1 renamed from the
                                     window to a hostile name shown as text, input 1 cut and input
                                     20 frozen: flagged within the watch's bounds and cleared, the
                                     stop with the take's length
    e2e_status.py PROGRAM requests   a 64-track take while hundreds of refused, oversized and
                                     malformed requests hit the page: every one refused or
                                     dropped, the page still served (saying the input watch,
                                     turned off for this show, is off), every file exact
    e2e_status.py PROGRAM load       50 clients polling for 60 s during a 128-track take: every
                                     poll answered, the heartbeat on time, its publish within 1 %
                                     of the tick (counted by the program: ORV_TEST_STATUS_COST),
                                     the threads' CPU from /proc, no sample lost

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

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402
import e2e_record as rec  # noqa: E402
from held_port import HeldPort  # noqa: E402

check = app.check
wait_for = app.wait_for
HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER = os.path.join(os.path.dirname(HERE), "browser")
TOKEN = "5f0c1d2e3a4b69788796a5b4c3d2e1f0"
HOSTILE = "</script><img src=x onerror=alert(1)>"


class AlteringFeeder(rec.Feeder):
    """The known signal, but with `spans` [(input index, first frame, end frame, value)] in feeder
    frames, which the drill sets once the take runs: the input holds `value` over that span."""

    def __init__(self, server_name):
        self.spans = []
        super().__init__(server_name)

    def process(self, count):
        super().process(count)
        f0, f1 = self.frames - count, self.frames
        for k, first, end, value in list(self.spans):
            if f1 > first and f0 < end:
                self.outs[k].get_array()[max(first - f0, 0):min(end - f0, count)] = value


class StatusShow(rec.Show):
    """The recording drills' show with `tracks` tracks named "Voie n", the status page on
    127.0.0.1 with a known token, and a feeder that can cut or freeze an input."""

    def __init__(self, work, log, tracks, settings=None):
        super().__init__(work, log)
        self.tracks = tracks
        # chosen by the system and held until the program binds it
        self.held = HeldPort()
        self.port = self.held.port
        with open(os.path.join(self.tour, "tournee.json"), "w", encoding="utf-8") as f:
            voies = [{"nom": f"Voie {k + 1}", "arme": True} for k in range(tracks)]
            json.dump({"format": 1, "nom": "Tournée test", "setlist": rec.SETLIST, "pistes": tracks,
                       "sorties": tracks, "voies": voies}, f, ensure_ascii=False)
        app.write_settings(self.home, {"dossier": self.root, "derniereTournee": self.tour, "pageEtat": "1",
                                       "pageEtatPort": str(self.port), "pageEtatInterfaces": "127.0.0.1",
                                       "pageEtatJeton": TOKEN, **(settings or {})})

    def start_program(self):
        self.held.release()
        return super().start_program()

    @property
    def cost_file(self):
        return self.env.get("ORV_TEST_STATUS_COST", "")

    def start_feeder(self):
        if self.feeder:
            self.feeder.close()
        self.feeder = AlteringFeeder(self.server_name)
        self.feeder.connect()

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
    """Every file of the take equals its input (the recording drills' check, at this track count),
    the feeder's altered spans included."""
    if not check(len(take["pistes"]) == show.tracks, f"{what}: {show.tracks} tracks in the take"):
        return
    spans = show.feeder.spans
    if not spans:
        kept = rec.TRACKS
        rec.TRACKS = len(take["pistes"])
        try:
            rec.check_take_exact(show, take, what)
        finally:
            rec.TRACKS = kept
        return
    files = show.track_files(take)
    # the feeder frame (mod 2^23) at the take's position 0, from an input the feeder left alone
    alone = next(k for k, t in enumerate(take["pistes"]) if all(s[0] != t["entree"] for s in spans))
    start = rec.frame_of(take["pistes"][alone]["entree"], rec.read_codes(files[alone])[0])
    for k, track in enumerate(take["pistes"]):
        path = files[k]
        codes = rec.read_codes(path)
        if not check(len(codes) == take["longueur"], f"{what}: {os.path.basename(path)} holds the take's length"):
            continue
        k_in = track["entree"]
        want = rec.expected(k_in, start, len(codes))
        for kk, first, end, value in spans:
            if kk == k_in:
                a = (first - start) % rec.MOD
                want[a:a + end - first] = int(round(value * (1 << 23)))
        bad = np.nonzero(codes != want)[0]
        if not check(len(bad) == 0, f"{what}: {os.path.basename(path)} equals its input exactly"):
            print(f"     first difference at {bad[0]}: {codes[bad[0]]} != {want[bad[0]]}", flush=True)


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


def window_image(show):
    path = os.path.join(show.work, "rows.png")
    if not app.screenshot(show.env, "", path):
        return None
    w, h = show.size
    ox, oy = (1920 - w) // 2, (1080 - h) // 2
    return app.pixels(path)[oy:oy + h, ox:ox + w].astype(int)


def first_row_y(show):
    """The window y of track 1's row in the timeline, found by its arm dot (red, about 11 pixels
    across at x 30): a banner that shows moves the rows down, so the layout alone cannot tell."""
    image = window_image(show)
    if image is None:
        return None
    h = image.shape[0]

    def red(x, y):
        r, g, b_ = image[y, x]
        return r > 180 and g < 130 and b_ < 130

    run = []
    for y in range(100, min(h, 600)):
        if red(30, y) and not red(16, y) and not red(44, y):  # the dot, not a banner across
            run.append(y)
        elif run:
            if 6 <= len(run) <= 16:
                return (run[0] + run[-1]) // 2
            run = []
    return None


def editing_at(show, y):
    """The row at window y is selected (its dot tinted) and its name editor open (the field turns
    a neutral grey, where a selected row's field is blue and a plain one near black)."""
    image = window_image(show)
    if image is None:
        return False
    r, g, b_ = image[y, 30]
    tinted = 140 <= r <= 210 and b_ >= 110 and g < 130
    r, g, b_ = image[y, 44]
    grey = abs(r - g) < 10 and abs(g - b_) < 12 and 36 <= g <= 75
    return tinted and grey


def rename_first_track(show, name):
    """Track 1 renamed as a user does from the window: a double-click on its name in the
    timeline's header, `name` typed, Return (which opens the next track's name) and Escape.
    Nothing is typed unless that row's editor is seen open (a letter typed to the window is a
    command: P the patch, M a marker, N the next title)."""
    for _ in range(3):
        y = first_row_y(show)
        if y is None:
            time.sleep(0.5)
            continue
        app.xdotool(show.env, "mousemove", "--window", show.run.window, "78", str(y))
        app.xdotool(show.env, "click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.8)
        if not editing_at(show, y):
            app.xdotool(show.env, "key", "Escape")  # an editor opened on another row, if any
            continue
        app.xdotool(show.env, "key", "ctrl+a")
        app.xdotool(show.env, "type", "--delay", "20", name)
        app.xdotool(show.env, "key", "Return")
        time.sleep(0.3)
        app.xdotool(show.env, "key", "Escape")
        return True
    return False


RATE = 48000
CUT, FROZEN = 0, 19  # input indexes: track 1 (renamed HOSTILE) and track 20


def flag_lines(b):
    return b("eval", expr="[...document.querySelectorAll('#entrees > div')].map(e => e.textContent)")


def clock_text(seconds_):
    s = int(seconds_)
    return f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"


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
        check(flag_lines(b) == ["aucune signalée"], f"no input flagged on a healthy take: {flag_lines(b)}")

        # Track 1 renamed from the window while it records, to a name that is markup.
        check(rename_first_track(show, HOSTILE), "track 1's row found in the timeline and its name typed")
        meter_names = "[...document.querySelectorAll('.piste .nom')].map(e => e.textContent)"
        names = wait_for(lambda: (lambda n: n if n and n[0] == f"1 {HOSTILE}" else None)(b("eval", expr=meter_names)), 3, 0.1)
        names = names or b("eval", expr=meter_names)
        check(len(names) == show.tracks, f"one meter per armed track ({len(names)})")
        check(names[:2] == [f"1 {HOSTILE}", "2 Voie 2"], f"the name typed during the take shows as text: {names[:2]}")
        check([p.get("nom") for p in (show.take() or {}).get("pistes", [])[:1]] == [HOSTILE],
              "the take holds the new name (date.json)")

        # Input 1 cut and input 20 frozen mid-take: flagged on the page, then cleared.
        at = show.feeder.frames + RATE // 2
        cut, back = at, at + 14 * RATE
        freeze, thaw = at + 8 * RATE, at + 15 * RATE
        show.feeder.spans = [(CUT, cut, back, 0.0), (FROZEN, freeze, thaw, 0.25)]
        silent, stuck = f"1 « {HOSTILE} » : plus de signal", "20 « Voie 20 » : signal figé"
        shown, gone, lines_seen, shot_at = {}, {}, set(), None
        while show.feeder.frames < thaw + 3 * RATE and len(gone) < 2:
            now = show.feeder.frames
            lines = flag_lines(b)
            lines_seen.update(lines)
            for prefix in (silent, stuck):
                on = any(line.startswith(prefix) for line in lines)
                if on and prefix not in shown:
                    shown[prefix] = (now, lines)
                elif not on and prefix in shown and prefix not in gone:
                    gone[prefix] = now
            if shot_at is None and len(shown) == 2 and not gone:
                # both flagged, the hostile name shown: the phone-sized screenshots
                shot_at = now
                framed = b("eval", expr="[...document.querySelectorAll('.piste.signalee .nom')].map(e => e.textContent)")
                check(framed == [f"1 {HOSTILE}", "20 Voie 20"], f"the flagged tracks' meters are framed: {framed}")
                b("shot", path=os.path.join(show.work, "page.png"))
                out = os.environ.get("ORV_STATUS_SHOT")
                if out:
                    b("shot", path=out)
                    b("scheme", value="light")
                    time.sleep(0.5)
                    base, ext = os.path.splitext(out)
                    b("shot", path=base + "-claire" + ext)
                    b("scheme", value="dark")
            time.sleep(0.03)

        def delay(frames, key, since):
            return round((frames[key] - since) / RATE, 2) if key in frames else None

        shown_at = {k: v[0] for k, v in shown.items()}
        raised_silent, raised_stuck = delay(shown_at, silent, cut), delay(shown_at, stuck, freeze)
        cleared_silent, cleared_stuck = delay(gone, silent, back), delay(gone, stuck, thaw)
        print(f"info status.flag_delays no signal {raised_silent} s, cleared {cleared_silent} s; "
              f"stuck {raised_stuck} s, cleared {cleared_stuck} s", flush=True)
        check(raised_silent is not None and 0 < raised_silent <= 11.0,
              f"track 1 shown with no signal {raised_silent} s after the cut")
        check(raised_stuck is not None and 0 < raised_stuck <= 2.0, f"track 20 shown stuck {raised_stuck} s after the freeze")
        check(cleared_silent is not None and 0 <= cleared_silent <= 1.0,
              f"track 1 cleared {cleared_silent} s after its signal came back")
        check(cleared_stuck is not None and 0 <= cleared_stuck <= 1.0, f"track 20 cleared {cleared_stuck} s after it moved again")
        others = sorted(line for line in lines_seen if line != "aucune signalée" and not line.startswith((silent, stuck)))
        check(not others, f"no other input flagged: {others}")
        check(flag_lines(b) == ["aucune signalée"], f"nothing flagged once both are back: {flag_lines(b)}")

        wide = b("eval", expr="document.documentElement.scrollWidth")
        check(wide <= 390, f"the page fits a 390-pixel phone ({wide} px wide)")
        check(b("eval", expr="document.querySelectorAll('img, script:not([nonce])').length") == 0,
              "the hostile name added no element to the page")
        check(b("dialogs") == [], "no script of the hostile name ran")

        done = show.stop_take()
        if not check(done is not None, "two STOP clicks file the take"):
            return
        check(wait_for(lambda: b.text("#etat") == "ARRÊT", 3, 0.1), f"the page shows it stopped ({b.text('#etat')})")
        clock = clock_text(done["longueur"] // RATE)
        check(wait_for(lambda: b.text("#horloge") == clock, 2, 0.1),
              f"the clock shows the take's length {clock} ({b.text('#horloge')})")
        check(done["perdus"] == 0, f"no sample lost ({done['perdus']})")
        # Each line said where its fault began, as the take lists it.
        alerts = {(a["piste"], a["type"]): a for a in done.get("alertes_entrees") or []}
        for (track, kind), prefix in (((CUT, "silence"), silent), ((FROZEN, "fige"), stuck)):
            a = alerts.get((track, kind))
            line = [x for x in shown.get(prefix, (0, []))[1] if x.startswith(prefix)]
            want = f"{prefix} depuis {clock_text(a['debut'] / RATE)}" if a else None
            check(a is not None and line == [want], f"the page said {line}, the take lists {want}")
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
    # This show runs with the input watch turned off (OPTIONS): the page says so.
    check(state is not None and state["surveillanceEntrees"] is False and state["entreesSignalees"] == [],
          "the state says the watch is off")
    b = Browser(show.log)
    try:
        b("open", url=show.url(), width=390, height=844, scheme="dark")
        check(wait_for(lambda: b.text("#entrees") == "surveillance désactivée", 3, 0.1),
              f"the page says the watch is off ({b.text('#entrees')})")
    finally:
        b.close()
    time.sleep(2)
    done = show.stop_take()
    if not check(done is not None, "two STOP clicks file the take"):
        return
    check(done["perdus"] == 0, f"no sample lost ({done['perdus']})")
    check_exact(show, done, "requests")


def thread_times(pid):
    """{thread id: (name, CPU nanoseconds)} of a process (schedstat's run time: /proc's tick
    counts would round a thread's few milliseconds to nothing)."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue  # a thread that ended meanwhile
        out[int(tid)] = (name, ns)
    return out


def publish_costs(path):
    """The program's ORV_TEST_STATUS_COST file: {"publications": n, "cpu_ns": ..., ...}."""
    try:
        with open(path) as f:
            words = f.read().split()
        return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}
    except (OSError, ValueError):
        return {}


class HeartbeatCost:
    """Over a span: the message thread's CPU (the main thread: the heartbeat and the painting it
    asks for) and the page's threads' (CivetWeb's, by name) from /proc, the heartbeat's ticks by
    the snapshot's number, and the publishes' own CPU and wall time as the program counts them."""

    def __init__(self, show):
        self.show, self.pid = show, show.run.proc.pid
        self.times, self.seq, self.wall = thread_times(self.pid), self.sequence(), time.monotonic()
        self.costs = publish_costs(show.cost_file)

    def sequence(self):
        state = self.show.state()
        return state["seq"] if state else None

    def end(self):
        times, seq, wall = thread_times(self.pid), self.sequence(), time.monotonic()
        costs = publish_costs(self.show.cost_file)
        ticks = seq - self.seq if seq is not None and self.seq is not None else 0
        main = (times.get(self.pid, ("", 0))[1] - self.times.get(self.pid, ("", 0))[1]) * 1e-9
        page = sum(ns - self.times.get(tid, (name, 0))[1] for tid, (name, ns) in times.items()
                   if name.startswith("civetweb")) * 1e-9
        published = {k: costs.get(k, 0) - self.costs.get(k, 0) for k in ("publications", "cpu_ns", "mur_ns")}
        published["mur_max_ns"] = costs.get("mur_max_ns", 0)
        return {"ticks": ticks, "main": main, "page": page, "wall": wall - self.wall, "published": published,
                "names": sorted({name for name, _ in times.values()})}


def tick_ms(*spans):
    ticks = sum(s["ticks"] for s in spans)
    return sum(s["main"] for s in spans) * 1000 / ticks if ticks > 0 else float("inf")


def publish_ms(span, key):
    p = span["published"]
    return p[key] * 1e-6 / p["publications"] if p["publications"] > 0 else float("inf")


def drill_load(show, clients=50, seconds_=60, rate=4.0, quiet=15):
    show.env["ORV_TEST_STATUS_COST"] = os.path.join(show.work, "publish-cost.txt")
    take = show.start_take()
    if not check(take is not None, "Record clicked: the take is filed in progress"):
        return
    time.sleep(2)
    # The heartbeat's cost with no client, before and after the load (the take grows meanwhile).
    span = HeartbeatCost(show)
    time.sleep(quiet)
    before = span.end()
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
    fed_before = show.feeder.frames
    span = HeartbeatCost(show)
    for t in threads:
        t.start()
    stop.wait(seconds_)
    stop.set()
    loaded = span.end()
    # counted in samples fed: on a loaded machine the dummy interface runs slower than the clock
    fed_during = show.feeder.frames - fed_before
    for t in threads:
        t.join(10)
    wall = time.monotonic() - began
    span = HeartbeatCost(show)
    time.sleep(quiet)
    after = span.end()
    latencies.sort()
    p99 = latencies[int(len(latencies) * 0.99)] * 1000 if latencies else float("nan")
    ticks = (seqs[-1][1] - seqs[0][1]) / (seqs[-1][0] - seqs[0][0]) if len(seqs) > 2 else 0.0
    print(f"info status.load_polls {answered[0]} in {wall:.0f} s ({answered[0] / wall:.0f}/s), p99 {p99:.1f} ms, "
          f"heartbeat {ticks:.1f} ticks/s", flush=True)
    check(failed[0] == 0 and answered[0] >= clients * seconds_ * rate * 0.9,
          f"every poll of {clients} clients answered ({answered[0]} answered, {failed[0]} failed)")
    # The snapshot's number rises once per tick: 30 a second while the 33 ms heartbeat keeps time.
    check(ticks >= 27.0, f"the heartbeat keeps its 33 ms tick under the load ({ticks:.1f} ticks/s)")
    # The heartbeat's share of the page is its publish, whose goal (status.publish_tick) is 1 % of
    # the 33 ms tick: measured here in the program, in CPU and in wall time (where a wait for the
    # page's threads would show), while 50 clients poll.
    goal_ms = 0.01 * 33.0
    cpu_ms, wall_ms = publish_ms(loaded, "cpu_ns"), publish_ms(loaded, "mur_ns")
    print(f"info status.load_threads {loaded['names']}", flush=True)
    print(f"info status.publish_ms under the load: {cpu_ms:.4f} CPU, {wall_ms:.4f} wall, longest "
          f"{loaded['published']['mur_max_ns'] * 1e-6:.3f} ({loaded['published']['publications']} publishes); without "
          f"clients {publish_ms(before, 'cpu_ns'):.4f} CPU, {publish_ms(before, 'mur_ns'):.4f} wall", flush=True)
    # The message thread's whole tick, painting included, for the record: it swings with the
    # machine's load and the take's length far more than the page could move it.
    print(f"info status.message_thread_tick_ms {tick_ms(before, after):.3f} without clients "
          f"(before {tick_ms(before):.3f}, after {tick_ms(after):.3f}), {tick_ms(loaded):.3f} with {clients}", flush=True)
    print(f"info status.load_page_cpu {loaded['page'] / loaded['wall']:.4f} of a core for {clients} clients at {rate:g} Hz "
          f"({before['page'] / before['wall']:.4f} without)", flush=True)
    check(loaded["published"]["publications"] >= loaded["ticks"] * 0.9,
          f"the program counted its publishes ({loaded['published']['publications']} for {loaded['ticks']} ticks)")
    check(cpu_ms <= goal_ms and wall_ms <= goal_ms,
          f"the heartbeat's publish within its goal of {goal_ms:.2f} ms a tick under the load "
          f"({cpu_ms:.4f} ms CPU, {wall_ms:.4f} ms wall)")
    done = show.stop_take()
    if not check(done is not None, "two STOP clicks file the take"):
        return
    check(done["perdus"] == 0, f"no sample lost ({done['perdus']})")
    check(done["longueur"] >= fed_during, f"the take lasts the load ({done['longueur']} frames, {fed_during} fed meanwhile)")
    check_exact(show, done, "load")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program, drill = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix=f"orv-status-{drill}-")
    log = open(os.path.join(work, "log.txt"), "w")
    show = None
    try:
        show = StatusShow(work, log, 128 if drill == "load" else 64,
                          {"surveillanceEntrees": "0"} if drill == "requests" else None)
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
