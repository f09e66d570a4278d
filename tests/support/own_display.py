#!/usr/bin/python3
"""Runs a test program. A Display* test gets an X server of its own: under the suite's shared
display, a window of another test run at the same time could take its keyboard focus.

    own_display.py PROGRAM [ARG ...]     exit status: the program's
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from with_wm import run_on_own_display  # noqa: E402


if __name__ == "__main__":
    command = sys.argv[1:]
    if not any(a.startswith("--gtest_filter=Display") for a in command):
        os.execv(command[0], command)
    sys.exit(run_on_own_display(command))  # no window manager, as the suite's own display
