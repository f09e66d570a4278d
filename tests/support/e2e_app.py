#!/usr/bin/python3
"""End-to-end run of the real program: its own X server, JACK dummy server and home folder.

    e2e_app.py PROGRAM                      the test (exit status 0 when every check holds)
    e2e_app.py PROGRAM --shot OUT.png --theme dark|light [--screen 1380x800]
                                            a screenshot of the window in one theme (on a
                                            1380 x 800 screen, the window at its minimum size)
"""
import argparse
import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import numpy as np

TITLE = "ORVO RAVELO"
# Palette::metal of each theme.
METAL = {"dark": (0x22, 0x23, 0x26), "light": (0xE3, 0xE5, 0xE9)}
failures = []
started_programs = []


def die_with_parent():
    """Runs in each child: it is sent SIGTERM if this script dies, so no server outlives a killed test."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def terminate(proc):
    """Asks the process to end, and kills it when it is still there 10 s later."""
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_for(condition, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class Xserver:
    def __init__(self, width, height, log):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=log, stderr=log, preexec_fn=die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        if not intern_window_manager_atoms(self.display):
            raise RuntimeError("cannot reach " + self.display)
        map_french_letters(self.display)
        # ORV_WM=openbox: a window manager on the display, as a user's desktop has one (it moves
        # the focus between windows itself, and may refuse a window's own request for it).
        self.wm = None
        if os.environ.get("ORV_WM"):
            self.wm = start_window_manager(os.environ["ORV_WM"], self.display, log)

    def stop(self):
        if self.wm and self.wm.poll() is None:
            terminate(self.wm)
        if self.proc.poll() is None:
            terminate(self.proc)

    def kill(self):
        self.proc.kill()
        self.proc.wait(10)


JACK_REGISTRY = "/dev/shm/jack-shm-registry"


def free_dead_jack_slots(registry=JACK_REGISTRY):
    """Frees the server slots of JACK's registry held by servers that are gone. JACK holds eight
    servers per machine and frees a dead one's slot only when a server of the same name starts;
    drills that kill their server (an interface pulled out) would otherwise fill it up."""
    header, slots, slot = 24, 8, 264  # magic, protocol, type, sizes; then {pid, name[257]} x 8
    try:
        with open(registry, "r+b") as f:
            data = bytearray(f.read(header + slots * slot))
            for i in range(slots):
                at = header + i * slot
                pid = int.from_bytes(data[at:at + 4], "little", signed=True)
                if pid <= 0:
                    continue
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    f.seek(at)
                    f.write(bytes(5))  # no pid, no name
                except PermissionError:
                    pass  # alive, another user's
    except (OSError, ValueError):
        pass


class Jack:
    """jackd with the dummy backend. In synchronous mode (-S) a feeder's blocks reach the program
    whole and in order, even on a loaded machine."""

    def __init__(self, name, env, log, rate=48000, channels=128, block=256, sync=False, realtime=False):
        self.env, self.name, self.rate = env, name, rate
        self.watch = None
        free_dead_jack_slots()
        self.proc = subprocess.Popen(
            ["jackd", "-n", name, *([] if realtime else ["--no-realtime"]), *(["-S"] if sync else []),
             "-d", "dummy", "-r", str(rate),
             "-p", str(block), "-C", str(channels), "-P", str(channels)],
            env=env, stdout=log, stderr=log, preexec_fn=die_with_parent)
        if not wait_for(self._lsp_ready, 20, 0.1):
            raise RuntimeError("jackd did not start")
        # One client of ours for every look at the graph, opened before any program starts and
        # kept until the server goes. libjack can deadlock a client that closes while another
        # client arrives (its notification thread is cancelled holding a lock): a new jack_lsp
        # every tenth of a second froze the program's device scan at start on a loaded machine.
        import jack
        self.watch = jack.Client("orvwatch", servername=name, no_start_server=True)

    def _lsp_ready(self):
        # A server still starting (or one going away) can keep jack_lsp waiting: not ready yet.
        try:
            r = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return False
        return r.returncode == 0

    def ports(self):
        """Every port's full name, or None when the server cannot be asked."""
        if self.watch is None or self.proc.poll() is not None:
            return None
        try:
            return [p.name for p in self.watch.get_ports()]
        except Exception:
            return None

    def connected(self, client):
        """The client's ports that JACK shows connected: JUCE connects the active channels only."""
        if self.watch is None or self.proc.poll() is not None:
            return set()
        try:
            return {p.name for p in self.watch.get_ports(client + ":") if p.name.startswith(client + ":")
                    and self.watch.get_all_connections(p)}
        except Exception:
            return set()

    def _drop_watch(self):
        # Closed once the server is gone: no notification can then race with the close.
        if self.watch is not None:
            self.watch.close()
            self.watch = None

    def stop(self):
        if self.proc.poll() is None:
            terminate(self.proc)
        self._drop_watch()

    def kill(self):
        self.proc.kill()
        self.proc.wait(10)
        self._drop_watch()


def xdotool(env, *args):
    r = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=10)
    return r.stdout.strip() if r.returncode == 0 else ""


def find_window(env):
    ids = xdotool(env, "search", "--onlyvisible", "--name", "^" + TITLE + "$").split()
    return ids[0] if ids else ""


def geometry(env, window):
    text = xdotool(env, "getwindowgeometry", window)
    m = re.search(r"Geometry:\s*(\d+)x(\d+)", text)
    return (int(m.group(1)), int(m.group(2))) if m else None


def origin(env, window):
    """The window's top-left corner on the screen. xdotool's getwindowgeometry counts a window
    manager's frame twice; xwininfo's absolute position does not."""
    r = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True, timeout=10)
    x = re.search(r"Absolute upper-left X:\s*(-?\d+)", r.stdout)
    y = re.search(r"Absolute upper-left Y:\s*(-?\d+)", r.stdout)
    return (int(x.group(1)), int(y.group(1))) if x and y else None


def xlib():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    # Xlib's default handler ends the process on a stale window id; report it instead.
    global _x_error_handler
    if _x_error_handler is None:
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        _x_error_handler = handler_type(lambda display, event: 0)
        x11.XSetErrorHandler.argtypes = [handler_type]
        x11.XSetErrorHandler(_x_error_handler)
    return x11


_x_error_handler = None


def intern_window_manager_atoms(display):
    """A desktop's window manager creates these; JUCE only offers the close protocol when they exist."""
    x11 = xlib()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    for name in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING"):
        x11.XInternAtom(dpy, name, 0)
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)  # atoms outlive the connection (the server runs with -noreset)
    return True


def map_french_letters(display):
    """Gives the accented letters keys of their own. Otherwise xdotool maps a spare key for each
    one it types and maps it back at once: on a loaded machine the program may read the key after
    that, with no letter on it (a typed "Zénith" then arrives as "Znith")."""
    x11 = xlib()
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    low, high = ctypes.c_int(), ctypes.c_int()
    x11.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
    per = ctypes.c_int()
    count = high.value - low.value + 1
    table = x11.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
    free = [low.value + i for i in range(count) if all(table[i * per.value + j] == 0 for j in range(per.value))]
    x11.XFree(table)
    names = [b"eacute", b"egrave", b"ecircumflex", b"agrave", b"ccedilla", b"ugrave", b"ocircumflex"]
    for code, name in zip(reversed(free), names):
        sym = x11.XStringToKeysym(name)
        syms = (ctypes.c_ulong * 2)(sym, sym)
        x11.XChangeKeyboardMapping(dpy, code, 2, syms, 1)
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return True


def start_window_manager(name, display, log):
    """Starts the window manager and waits until it owns the display (its check window is set)."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("ORV_WM", None)
    proc = subprocess.Popen([name, "--sm-disable"] if name == "openbox" else [name], env=env, stdout=log, stderr=log,
                            preexec_fn=die_with_parent)

    def ready():
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True,
                           timeout=10)
        return "window id" in r.stdout

    if not wait_for(lambda: proc.poll() is not None or ready(), 20, 0.1) or proc.poll() is not None:
        raise RuntimeError(name + " did not start on " + display)
    return proc


def close_window(display, window):
    """Sends WM_DELETE_WINDOW, what a window manager's close button sends."""
    x11 = xlib()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window)
    event.message.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.message.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return True


def screenshot(env, window, path):
    args = ["import", "-window", window if window else "root", path]
    return subprocess.run(args, env=env, capture_output=True, timeout=30).returncode == 0


def pixels(path):
    """The image as an (h, w, 3) array, decoded by ImageMagick."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, timeout=30).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    w, h = int(header.group(1)), int(header.group(2))
    return np.frombuffer(ppm[header.end():header.end() + w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def metal_check(image, theme):
    """The brushed metal shows in the header's left margin, whatever views fill the rest."""
    strip = image[0:56, 0:6].reshape(-1, 3).astype(np.float64)
    colour = tuple(int(round(v)) for v in strip.mean(axis=0))
    near = all(abs(c - m) <= 10 for c, m in zip(colour, METAL[theme]))
    return check(near, f"{theme} metal {colour} at the window's edge, wanted about {METAL[theme]}")


def read_settings(home):
    path = os.path.join(home, ".config", "ORVO RAVELO", "ORVO RAVELO.settings")
    if not os.path.isfile(path):
        return None
    root = ET.parse(path).getroot()
    values = {}
    for v in root.findall("VALUE"):
        children = list(v)
        values[v.get("name")] = ET.tostring(children[0], encoding="unicode") if children else v.get("val")
    return values


def write_settings(home, values, name="ORVO RAVELO"):
    folder = os.path.join(home, ".config", name)
    os.makedirs(folder, exist_ok=True)
    root = ET.Element("PROPERTIES")
    for key, val in values.items():
        ET.SubElement(root, "VALUE", name=key, val=val)
    ET.ElementTree(root).write(os.path.join(folder, name + ".settings"), encoding="UTF-8", xml_declaration=True)


def program_ports(jack):
    ports = jack.ports() or []
    return [p for p in ports if p.startswith("JUCEJack:")]


# JUCE's one-instance lock lives in /var/tmp whatever HOME is: any other running copy of the
# program turns ours away. Wait for it to be free rather than report a false failure.
INSTANCE_LOCK = "/var/tmp/juceAppLock_" + TITLE


def instance_lock_free():
    try:
        with open(INSTANCE_LOCK, "a") as f:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.lockf(f, fcntl.LOCK_UN)
        return True
    except FileNotFoundError:
        return True
    except OSError:
        return False


def report_missing_ports(run, jack):
    """What a program whose ports never showed was doing: the clients JACK lists, and where its
    threads stand (gdb). Printed, so that a failed run's output says more than the failure."""
    clients = sorted({p.split(":")[0] for p in (jack.ports() or []) if ":" in p})
    alive = run.proc.poll() is None
    print(f"info JACK lists the clients {clients}; the program is {'running' if alive else 'gone'}", flush=True)
    if not alive:
        return
    try:
        r = subprocess.run(["gdb", "-p", str(run.proc.pid), "-batch", "-nx", "-ex", "set pagination off",
                            "-ex", "thread apply 1 bt 30", "-ex", "thread apply all bt 8"], capture_output=True, text=True, timeout=60)
        frames = [line for line in r.stdout.split("\n") if line.startswith(("Thread ", "#"))]
        print("\n".join(frames[:160]), flush=True)
    except (OSError, subprocess.TimeoutExpired):
        pass


class Run:
    """One start of the program, up to its window."""

    def __init__(self, program, env, log):
        self.env = env
        if not wait_for(instance_lock_free, 90, 0.2):
            check(False, "another copy of the program is running (" + INSTANCE_LOCK + ")")
        started = time.monotonic()
        self.proc = subprocess.Popen([program], env=env, stdout=log, stderr=log, preexec_fn=die_with_parent)
        started_programs.append(self.proc)
        self.window = wait_for(lambda: find_window(env) or (self.proc.poll() is not None and "gone"), 30, 0.01)
        self.shown_ms = (time.monotonic() - started) * 1000.0
        if self.window == "gone":
            self.window = ""

    def close(self, display, timeout=30):
        if self.window:
            close_window(display, self.window)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
            return None


def close_work(work, log, tail=4000):
    """The end of a drill: its log shown when a check failed, its folder removed."""
    log.close()
    if failures:
        sys.stdout.write(open(os.path.join(work, "log.txt"), errors="replace").read()[-tail:])
    shutil.rmtree(work, ignore_errors=True)


def device_setup(text):
    try:
        e = ET.fromstring(text)
    except (ET.ParseError, TypeError):
        return None
    return e if e.tag.upper() == "DEVICESETUP" else None


def main():
    # ctest's timeout sends SIGTERM: leave through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--shot")
    parser.add_argument("--theme", default="dark", choices=["dark", "light"])
    parser.add_argument("--screen", default="1920x1080")
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="orv-e2e-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    log = open(os.path.join(work, "log.txt"), "w")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
    env.update(HOME=home, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=f"orv-e2e-{os.getpid()}")

    xs, jack = [], None
    try:
        jack = Jack(env["JACK_DEFAULT_SERVER"], env, log)
        screen = tuple(int(v) for v in args.screen.split("x"))
        x = Xserver(*screen, log) if args.shot else Xserver(1920, 1080, log)
        xs.append(x)
        env1 = dict(env, DISPLAY=x.display)

        if args.shot:
            write_settings(home, {"theme": args.theme})
            run = Run(program, env1, log)
            if not check(bool(run.window), "window shown"):
                return 1
            wait_for(lambda: program_ports(jack), 20)
            time.sleep(3)  # the first paint and a few timer ticks
            # The whole screen, cropped to the window: grabbing the window alone can stall.
            full = os.path.join(work, "screen.png")
            w, h = geometry(env1, run.window) or (1600, 1000)
            ok = screenshot(env1, "", full) and subprocess.run(
                ["convert", full, "-crop", f"{w}x{h}+{(screen[0] - w) // 2}+{(screen[1] - h) // 2}", "+repage", args.shot],
                timeout=60).returncode == 0
            if check(ok, "screenshot " + args.shot):
                metal_check(pixels(args.shot), args.theme)
            check(run.close(x.display) == 0, "program ended after close")
            return 1 if failures else 0

        # First start: only the former name's settings and data, no device saved (the default one).
        former_root = os.path.join(home, "Music", "ORVO Velmora")
        os.makedirs(os.path.join(former_root, "Ancienne tournée"))
        write_settings(home, {"dossier": former_root, "bits": "16"}, "ORVO VELMORA")
        former_settings = os.path.join(home, ".config", "ORVO VELMORA", "ORVO VELMORA.settings")
        former_text = open(former_settings, "rb").read()
        run = Run(program, env1, log)
        if not check(bool(run.window), "window titled exactly " + TITLE):
            return 1
        print(f"info app.start_to_window_ms {run.shown_ms:.0f}", flush=True)
        check(xdotool(env1, "getwindowname", run.window) == TITLE, "window title")
        size = geometry(env1, run.window)
        check(size == (1600, 1000), f"window size {size} on 1920x1080 is 1600x1000")
        ports = wait_for(lambda: len(jack.connected("JUCEJack")) == 256, 20) and jack.connected("JUCEJack")
        check(len(ports or []) == 256, f"default device opened, 128 inputs and 128 outputs connected: {len(ports or [])}")
        # Only one instance: a second launch ends by itself and opens no second window.
        second = subprocess.Popen([program], env=env1, stdout=log, stderr=log, preexec_fn=die_with_parent)
        try:
            status = second.wait(20)
        except subprocess.TimeoutExpired:
            second.kill()
            status = None
        windows = xdotool(env1, "search", "--onlyvisible", "--name", "^" + TITLE + "$").split()
        check(status == 0 and len(windows) == 1, f"a second launch ends ({status}) leaving one window ({len(windows)})")
        time.sleep(1)
        shot = os.path.join(work, "first.png")
        if check(screenshot(env1, "", shot), "screenshot"):
            image = pixels(shot)
            (w, h) = size or (1600, 1000)
            left, top = (1920 - w) // 2, (1080 - h) // 2
            window_area = image[top:top + h, left:left + w]
            metal_check(window_area, "dark")
        check(run.close(x.display) == 0, "closing the window ends the program with status 0")

        saved = read_settings(home)
        check(saved is not None, "settings file written at ~/.config/ORVO RAVELO/ORVO RAVELO.settings")
        check((saved or {}).get("bits") == "16", "the former settings were carried over")
        check(open(former_settings, "rb").read() == former_text, "the former settings file is left as it was")
        check(not os.path.exists(former_root)
              and os.path.isdir(os.path.join(home, "Music", "ORVO Ravelo", "Ancienne tournée")),
              "the former data folder was moved to ~/Music/ORVO Ravelo, and nothing recreated it")
        setup = device_setup((saved or {}).get("audioDevice"))
        if not check(setup is not None, "settings hold \"audioDevice\" as a DEVICESETUP element"):
            return 1
        check(setup.get("deviceType") == "JACK", f"device type {setup.get('deviceType')}")

        # Second start on a smaller screen, with the saved set-up narrowed to 2 inputs and 4 outputs:
        # the program must open exactly what the file says, not the default.
        setup.set("audioDeviceInChans", "11")
        setup.set("audioDeviceOutChans", "1111")
        saved["audioDevice"] = ET.tostring(setup, encoding="unicode")
        saved["theme"] = "Light"  # not "light": the dark theme
        write_settings(home, saved)
        x2 = Xserver(1500, 900, log)
        xs.append(x2)
        env2 = dict(env, DISPLAY=x2.display)
        run = Run(program, env2, log)
        if not check(bool(run.window), "second start shows its window"):
            return 1
        size = geometry(env2, run.window)
        check(size == (1480, 860), f"window size {size} on 1500x900 is 1480x860")
        wanted = {"JUCEJack:in_1", "JUCEJack:in_2"} | {f"JUCEJack:out_{i}" for i in range(1, 5)}
        wait_for(lambda: jack.connected("JUCEJack") == wanted, 20)
        ports = jack.connected("JUCEJack")
        check(ports == wanted, f"second start opens the saved device and channels: {sorted(ports)}")
        time.sleep(1)
        shot = os.path.join(work, "second.png")
        if check(screenshot(env2, "", shot), "second screenshot") and size:
            left, top = (1500 - size[0]) // 2, (900 - size[1]) // 2
            metal_check(pixels(shot)[top:top + size[1], left:left + size[0]], "dark")
        check(run.close(x2.display) == 0, "second close ends the program")
        again = device_setup((read_settings(home) or {}).get("audioDevice"))
        check(again is not None and all(again.get(k) == setup.get(k) for k in
                                        ("deviceType", "audioOutputDeviceName", "audioInputDeviceName",
                                         "audioDeviceInChans", "audioDeviceOutChans")),
              "the same device set-up is saved again")
        return 1 if failures else 0
    except Exception as e:  # a broken environment is a failure, not a pass
        check(False, f"{type(e).__name__}: {e}")
        return 1
    finally:
        for p in started_programs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        for x in xs:
            x.stop()
        if jack:
            jack.stop()
        close_work(work, log)


if __name__ == "__main__":
    sys.exit(main())
