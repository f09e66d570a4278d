#!/usr/bin/python3
"""Runs a test program. A Display* test gets an X server of its own: under the suite's shared
display, a window of another test run at the same time could take its keyboard focus.

    own_display.py PROGRAM [ARG ...]     exit status: the program's
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402  (the X server helper)


def main():
    command = sys.argv[1:]
    if not any(a.startswith("--gtest_filter=Display") for a in command):
        os.execv(command[0], command)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    log = tempfile.TemporaryFile(mode="w+")
    x = None
    try:
        env = dict(os.environ)
        env.pop("ORV_WM", None)  # no window manager: the suite's own display has none either
        os.environ.pop("ORV_WM", None)
        x = app.Xserver(1920, 1080, log)
        env["DISPLAY"] = x.display
        return subprocess.run(command, env=env, preexec_fn=app.die_with_parent).returncode
    except RuntimeError as e:
        log.seek(0)
        sys.stdout.write(log.read()[-3000:])
        print(f"FAIL {e}", flush=True)
        return 1
    finally:
        if x:
            x.stop()


if __name__ == "__main__":
    sys.exit(main())
