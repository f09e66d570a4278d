#!/usr/bin/python3
"""Runs a command on an X server of its own with a window manager, as a user's desktop has.

    with_wm.py WM COMMAND [ARG ...]     exit status: the command's

The display tests otherwise run under xvfb-run with no window manager, where every window takes
the focus it asks for; a window manager decides that itself.
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_app as app  # noqa: E402  (the X server helper)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    wm, command = sys.argv[1], sys.argv[2:]
    os.environ["ORV_WM"] = wm
    log = tempfile.TemporaryFile(mode="w+")
    x = None
    try:
        x = app.Xserver(1920, 1080, log)
        env = dict(os.environ, DISPLAY=x.display)
        env.pop("ORV_WM")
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
