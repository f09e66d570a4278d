#!/usr/bin/python3
"""The program as a user installs it: `cmake --install` into a temporary prefix, the desktop entry
validated and followed to the installed program, which opens its window under its own X server;
then `cpack` builds the .deb, whose files and dependencies are checked.

    e2e_install.py BUILD_DIR
"""
import configparser
import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app  # noqa: E402
from e2e_app import check, failures  # noqa: E402

INSTALLED = [
    "bin/orvo-ravelo",
    "share/applications/orvo-ravelo.desktop",
    "share/icons/hicolor/scalable/apps/orvo-ravelo.svg",
    "share/icons/hicolor/48x48/apps/orvo-ravelo.png",
    "share/icons/hicolor/256x256/apps/orvo-ravelo.png",
]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kw)


def check_entry(prefix):
    path = os.path.join(prefix, "share/applications/orvo-ravelo.desktop")
    r = run(["desktop-file-validate", path])
    check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate: " + (r.stdout + r.stderr).strip())
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    e = entry["Desktop Entry"]
    check(e.get("Name") == "ORVO RAVELO", f"Name {e.get('Name')!r}")
    check(e.get("GenericName") == "Enregistreur multipiste", f"GenericName {e.get('GenericName')!r}")
    check(e.get("Comment", "").startswith("Enregistrer un concert"), f"Comment {e.get('Comment')!r}")
    check(e.get("Categories") == "AudioVideo;Audio;Recorder;", f"Categories {e.get('Categories')!r}")
    icon = e.get("Icon")
    check(all(os.path.isfile(os.path.join(prefix, p)) for p in INSTALLED[2:]) and icon == "orvo-ravelo",
          f"icon {icon!r} in hicolor, scalable and bitmap")
    for size in (48, 256):
        got = png_size(os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/orvo-ravelo.png"))
        check(got == (size, size), f"{size} px icon is a {got} PNG")
    return shlex.split(e.get("Exec", ""))


def start_installed(prefix, exec_line, work, log):
    """Starts what the entry's Exec names, found on PATH in the prefix, and waits for its window."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
    # No JACK server: the program must open all the same; libjack must not start one by itself.
    env.update(HOME=home, PATH=os.path.join(prefix, "bin") + ":/usr/bin:/bin", JACK_NO_START_SERVER="1",
               JACK_DEFAULT_SERVER=f"orv-install-{os.getpid()}")
    program = shutil.which(exec_line[0], path=env["PATH"]) if exec_line else None
    if not check(program == os.path.join(prefix, "bin/orvo-ravelo"), f"Exec {exec_line} is the installed program"):
        return
    x = e2e_app.Xserver(1920, 1080, log)
    try:
        env1 = dict(env, DISPLAY=x.display)
        started = e2e_app.Run(program, env1, log)
        if check(bool(started.window), "the installed program shows its window titled " + e2e_app.TITLE):
            check(e2e_app.xdotool(env1, "getwindowname", started.window) == e2e_app.TITLE, "window title")
        check(started.close(x.display) == 0, "closing the window ends it with status 0")
    finally:
        x.stop()


def check_package(build, work):
    out = os.path.join(work, "deb")
    r = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
    debs = [f for f in os.listdir(out) if f.endswith(".deb")] if os.path.isdir(out) else []
    if not check(r.returncode == 0 and len(debs) == 1, f"cpack made one .deb: {debs} {r.stderr.strip()[-400:]}"):
        return
    deb = os.path.join(out, debs[0])

    info = run(["dpkg-deb", "--info", deb]).stdout
    fields = {}
    for line in info.split("\n"):
        if line.startswith(" ") and ":" in line and not line.startswith("  "):
            k, v = line.strip().split(":", 1)
            fields[k] = v.strip()
    check(fields.get("Package") == "orvo-ravelo" and fields.get("Architecture") == "amd64",
          f"package {fields.get('Package')} {fields.get('Architecture')}")
    check(fields.get("Section") == "sound", f"section {fields.get('Section')}")
    depends = [d.strip() for d in fields.get("Depends", "").split(",") if d.strip()]
    names = [alt.split("(")[0].strip() for d in depends for alt in d.split("|")]
    for needed in ("libasound2", "libc6", "libstdc++6", "libfreetype6", "libx11-6", "libjack-jackd2-0"):
        check(needed in names, f"depends on {needed}")
    # Each first choice is a package this Debian knows (read from apt's own lists).
    unknown = [d.split("|")[0].split("(")[0].strip() for d in depends
               if run(["apt-cache", "show", d.split("|")[0].split("(")[0].strip()]).returncode != 0]
    check(not unknown, f"every dependency is a Debian package: unknown {unknown}")

    listing = run(["dpkg-deb", "--contents", deb]).stdout
    files = sorted(line.split()[-1].lstrip(".") for line in listing.split("\n")
                   if line.strip() and not line.startswith("d"))
    check(files == sorted("/usr/" + p for p in INSTALLED), f"package files {files}")
    binary = [line for line in listing.split("\n") if line.endswith("/usr/bin/orvo-ravelo")]
    check(bool(binary) and binary[0].startswith("-rwxr-xr-x root/root"), f"program mode {binary}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="orv-install-")
    log = open(os.path.join(work, "log.txt"), "w")
    try:
        prefix = os.path.join(work, "prefix")
        r = run(["cmake", "--install", build, "--prefix", prefix])
        if not check(r.returncode == 0, "cmake --install " + r.stderr.strip()):
            return 1
        for p in INSTALLED:
            check(os.path.isfile(os.path.join(prefix, p)), "installed " + p)
        check(os.access(os.path.join(prefix, "bin/orvo-ravelo"), os.X_OK), "the program is executable")
        exec_line = check_entry(prefix)
        start_installed(prefix, exec_line, work, log)
        check_package(build, work)
    finally:
        log.close()
        if failures:
            print("log kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
