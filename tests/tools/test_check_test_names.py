#!/usr/bin/env python3
"""The test name check over made-up programs that print a test listing: readable names pass; a
row printed as its raw bytes, a pointer value, two cases of one name, a program that is missing or
whose listing fails each fail it."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-test-names.py")

READABLE = """Plain.
  Works
Table/Rows.
  Decides/0  # GetParam() = errno 2
  Decides/1  # GetParam() = errno 13
Named/Rows.
  Decides/First  # GetParam() = First
  Decides/Second  # GetParam() = Second
Typed/0.  # TypeParam = int
  Holds
Typed/1.  # TypeParam = long
  Holds
"""


class CheckTestNames(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.programs = []

    def tearDown(self):
        self.folder.cleanup()

    def program(self, listing, status=0):
        path = os.path.join(self.folder.name, f"program{len(self.programs)}")
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n[ \"$1\" = --gtest_list_tests ] || exit 9\ncat <<'END'\n" + listing + "END\n")
            f.write(f"exit {status}\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.programs.append(("", path))
        return path

    def run_check(self):
        listed = os.path.join(self.folder.name, "gtest-programs.txt")
        with open(listed, "w", encoding="utf-8") as f:
            for emulator, path in self.programs:
                f.write(f"{emulator}\t{path}\n")
        result = subprocess.run([sys.executable, SCRIPT, "--programs", listed], capture_output=True, text=True)
        return result.returncode, result.stdout

    def test_readable_names_pass(self):
        self.program(READABLE)
        # An emulator in front of a program runs it (as run-on-xvfb.sh does).
        self.programs[-1] = ("/usr/bin/env", self.program(READABLE))
        status, out = self.run_check()
        self.assertEqual(status, 0, out)
        self.assertIn("2 test programs listed, 0 problem(s)", out)

    def test_raw_bytes_fail(self):
        self.program(READABLE)
        self.program("Table/Rows.\n  Decides/0  # GetParam() = 8-byte object <02-00 00-00 01-00 00-80>\n")
        status, out = self.run_check()
        self.assertEqual(status, 1, out)
        self.assertIn("raw bytes in Decides/0", out)

    def test_pointer_values_fail(self):
        self.program('Stored/Items.\n  Read/level0  # GetParam() = (0x55d65524637a pointing to "level0", "")\n')
        status, out = self.run_check()
        self.assertEqual(status, 1, out)
        self.assertIn("a pointer value in Read/level0", out)

    def test_status_words_are_no_pointers(self):
        self.program("Table/Codes.\n  Map/0  # GetParam() = 0x80000001 from 0x8000F000\n")
        status, out = self.run_check()
        self.assertEqual(status, 0, out)

    def test_two_cases_of_one_name_fail(self):
        self.program("Pairs/Map.\n  Maps/0  # GetParam() = errno 11\n  Maps/1  # GetParam() = errno 11\n")
        status, out = self.run_check()
        self.assertEqual(status, 1, out)
        self.assertIn("two cases named Pairs/Map.Maps/errno 11", out)

    def test_generated_names_keep_the_value_beside_them(self):
        self.program("Pairs/Map.\n  Maps/Pair0  # GetParam() = errno 11\n  Maps/Pair1  # GetParam() = errno 11\n")
        status, out = self.run_check()
        self.assertEqual(status, 0, out)

    def test_missing_or_failing_programs_fail(self):
        self.programs.append(("", os.path.join(self.folder.name, "never-built")))
        self.program("", status=3)
        status, out = self.run_check()
        self.assertEqual(status, 1, out)
        self.assertIn("never-built: not built", out)
        self.assertIn("listing its tests failed (3)", out)


if __name__ == "__main__":
    unittest.main()
