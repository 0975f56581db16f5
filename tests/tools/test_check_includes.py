#!/usr/bin/env python3
"""The layering check over a small made-up tree: a clean tree passes; a back arrow between the
floors, an include of an undeclared module and one through a private dependency each fail it."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes.py")

# name, type, folder, links, passed on, sources: as the configure step writes them.
TARGETS = [
    ("base", "INTERFACE_LIBRARY", "libs/base", "", "", "base.h"),
    ("low", "STATIC_LIBRARY", "libs/low", "base", "base", "low.cpp;low.h"),
    ("hidden", "STATIC_LIBRARY", "libs/hidden", "base", "$<LINK_ONLY:base>", "hidden.cpp;hidden.h"),
    ("other", "STATIC_LIBRARY", "libs/other", "", "", "other.cpp;other.h"),
    ("app", "STATIC_LIBRARY", "halvard/app", "low;hidden", "low;hidden", "app.cpp;app.h"),
    ("Program", "EXECUTABLE", "halvard/main", "app", "", "main.cpp"),
    ("app_tests", "EXECUTABLE", "tests/halvard/app", "app", "", "test_app.cpp"),
]

FILES = {
    "libs/base/base.h": "#pragma once\n",
    "libs/low/low.h": '#pragma once\n#include "base/base.h"\n',
    "libs/low/low.cpp": '#include "low/low.h"\n#include "low.h"\n#include "ui_Form.h"\n',
    "libs/hidden/hidden.h": "#pragma once\n",
    "libs/hidden/hidden.cpp": '#include "hidden/hidden.h"\n#include "base/base.h"\n',
    "libs/other/other.h": "#pragma once\n",
    "libs/other/other.cpp": '#include "other/other.h"\n',
    "halvard/app/app.h": '#pragma once\n#include "low/low.h"\n',
    # base reaches app through low's public link.
    "halvard/app/app.cpp": '#include "app/app.h"\n#include "base/base.h"\n#include "hidden/hidden.h"\n',
    "halvard/main/main.cpp": '#include "app/app.h"\n#include "low/low.h"\n#include <vector>\n',
    "tests/halvard/app/test_app.cpp": '#include "app/app.h"\n#include "TestHelper.h"\n',
}


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.files = dict(FILES)
        self.targets = list(TARGETS)

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, *extra):
        for path, text in self.files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        deps = os.path.join(self.root, "module-deps.txt")
        with open(deps, "w", encoding="utf-8") as f:
            for fields in self.targets:
                f.write("\t".join(fields) + "\n")
        result = subprocess.run([sys.executable, SCRIPT, "--deps", deps, "--source", self.root, *extra],
                                capture_output=True, text=True, timeout=30)
        return result.returncode, result.stdout + result.stderr

    def test_a_tree_that_keeps_its_declarations_passes(self):
        code, output = self.run_check()
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_a_back_arrow_from_a_lower_floor_fails(self):
        self.files["libs/other/other.cpp"] += '#include "app/app.h"\n'
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("libs/other/other.cpp: libs/ includes halvard/app/app.h of halvard/", output)
        self.assertIn("target other includes halvard/app/app.h of module app, which it does not depend on", output)

    def test_an_include_of_an_undeclared_module_fails(self):
        self.files["halvard/app/app.cpp"] += '#include "other/other.h"\n'
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("target app includes libs/other/other.h of module other, which it does not depend on", output)
        self.assertNotIn("a floor it may not stand on", output)

    def test_a_private_dependency_does_not_pass_on(self):
        self.targets.append(("user", "STATIC_LIBRARY", "halvard/user", "hidden", "hidden", "user.cpp"))
        self.files["halvard/user/user.cpp"] = '#include "hidden/hidden.h"\n#include "base/base.h"\n'
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("target user includes libs/base/base.h of module base", output)
        self.assertNotIn("hidden/hidden.h of", output)

    def test_a_test_program_is_checked_against_its_links(self):
        self.files["tests/halvard/app/test_app.cpp"] += '#include "other/other.h"\n'
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("target app_tests includes libs/other/other.h of module other", output)

    def test_the_folder_graph_shows_a_cycle(self):
        self.targets.append(("dialogs", "STATIC_LIBRARY", "halvard/dialogs", "app", "app", "dialogs.cpp;dialogs.h"))
        self.files["halvard/dialogs/dialogs.h"] = "#pragma once\n"
        self.files["halvard/dialogs/dialogs.cpp"] = '#include "app/app.h"\n'
        self.files["halvard/app/app.cpp"] += '#include "dialogs/dialogs.h"\n'
        code, output = self.run_check("--graph")
        self.assertEqual(code, 1, output)
        self.assertIn("halvard/app -> halvard/dialogs", output)
        self.assertIn("cycles: app <-> dialogs", output)


if __name__ == "__main__":
    unittest.main()
