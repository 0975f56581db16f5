#!/usr/bin/env python3
"""Drives the Halvard program on a virtual X server (run it under xvfb-run), as a person would.

    halvard_on_xvfb.py HALVARD

Starts HALVARD, prints "DISPLAY <name>" and "XAUTHORITY <file>" (for xdotool runs of the caller's
own) and "STARTED" once its main window is mapped, then carries out one command a line from
standard input:
    waitwindow NAME  waits (20 s at most) for a window titled NAME: "FOUND" or "MISSING"
    shot FILE        a screenshot of the whole screen: "SHOT"
    escape           the Escape key to the focused window: "DONE"
    quit [KEYS]      File, Quit from the main window's menu, then the keys (if any) to the prompt
                     that asks to save, then waits for the program to end: "EXIT <status>" (or
                     "EXIT timeout")
Without a window manager focus is set by hand, and a close comes only from the File menu.
"""
import os
import subprocess
import sys


def run(*argv, timeout=20):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return None


def say(text):
    print(text, flush=True)


def main():
    # On the X server, whatever platform the calling tests use.
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([sys.argv[1]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    # A loaded machine may take long to show the first window.
    if run("xdotool", "search", "--sync", "--name", "^Halvard$", timeout=120) != 0:
        say("NOWINDOW")
        program.kill()
        return 1
    say("DISPLAY " + os.environ.get("DISPLAY", ""))
    say("XAUTHORITY " + os.environ.get("XAUTHORITY", ""))
    say("STARTED")
    for line in sys.stdin:
        words = line.split(maxsplit=1)
        if not words:
            continue
        if words[0] == "waitwindow":
            found = run("xdotool", "search", "--sync", "--name", words[1].strip()) == 0
            say("FOUND" if found else "MISSING")
        elif words[0] == "shot":
            run("import", "-window", "root", words[1].strip())
            say("SHOT")
        elif words[0] == "escape":
            run("xdotool", "key", "Escape")
            say("DONE")
        elif words[0] == "quit":
            run("xdotool", "search", "--name", "^Halvard$", "windowfocus", "--sync")
            run("xdotool", "key", "--delay", "300", "alt+f", "Up", "Return")
            if len(words) > 1:
                try:
                    program.wait(timeout=2)
                except subprocess.TimeoutExpired:
                    run("xdotool", "key", "--delay", "300", *words[1].split())
            try:
                say("EXIT %d" % program.wait(timeout=20))
            except subprocess.TimeoutExpired:
                program.kill()
                say("EXIT timeout")
            return 0
        else:
            say("UNKNOWN " + words[0])
    program.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
