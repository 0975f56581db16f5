#!/usr/bin/python3
"""Stands in for ping -c 1 -W 1 -n ADDRESS: answers (exit 0) for the addresses listed in
FAKE_PING_ANSWER (comma-separated) and for those on an interface of this namespace, else exit 1.
Each call is appended to FAKE_PING_LOG when set. FAKE_PING_SLOW ("ADDRESS:SECONDS,...") makes
the ping of an address take that long, as an unanswered ping with a longer wait would.
Standard library only."""
import os
import subprocess
import sys
import time

address = sys.argv[-1]
log = os.environ.get("FAKE_PING_LOG")
if log:
    with open(log, "a") as out:
        out.write(address + "\n")
for entry in os.environ.get("FAKE_PING_SLOW", "").split(","):
    slow, _, seconds = entry.partition(":")
    if slow == address and seconds:
        time.sleep(float(seconds))
answering = [a for a in os.environ.get("FAKE_PING_ANSWER", "").split(",") if a]
if address in answering:
    sys.exit(0)
listed = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True).stdout
sys.exit(0 if (" " + address + "/") in listed else 1)
