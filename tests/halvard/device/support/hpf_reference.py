#!/usr/bin/python3
"""Nearest high-pass filter index of each frequency read from standard input (one per line).

The table is the R40 series of preferred numbers from 16 Hz to 23.6 kHz, computed here in
exact decimal arithmetic; each input (a double printed with 17 significant digits) is taken as
the exact binary value it denotes. Exactly between two entries gives the upper index.
"""
import sys
from decimal import Decimal

R40 = ["10.0", "10.6", "11.2", "11.8", "12.5", "13.2", "14.0", "15.0", "16.0", "17.0",
       "18.0", "19.0", "20.0", "21.2", "22.4", "23.6", "25.0", "26.5", "28.0", "30.0",
       "31.5", "33.5", "35.5", "37.5", "40.0", "42.5", "45.0", "47.5", "50.0", "53.0",
       "56.0", "60.0", "63.0", "67.0", "71.0", "75.0", "80.0", "85.0", "90.0", "95.0"]

TABLE = [Decimal(m) * scale for scale in (1, 10, 100, 1000) for m in R40]
TABLE = [f for f in TABLE if Decimal(16) <= f <= Decimal("23600")]
assert len(TABLE) == 128


def nearest(frequency):
    best = 0
    for index, entry in enumerate(TABLE):
        if abs(entry - frequency) <= abs(TABLE[best] - frequency):
            best = index
    return best


def main():
    out = []
    for line in sys.stdin:
        line = line.strip()
        if line:
            out.append(str(nearest(Decimal(float(line)))))
    print("\n".join(out))


if __name__ == "__main__":
    main()
