#!/usr/bin/env python3
"""Cases for check_layers.py: small library trees and what the check says of them."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')
TABLE = """roots: include/lib src .
search: include
skip: tests
layers:
base
image scene
wire
"""

CASES = [
    # (files {path: text}, expected problems (substrings), exit code)
    ('down is fine',
     {'src/wire/w.cpp': '#include "lib/base/b.h"\n#include "lib/image/i.h"\n',
      'include/lib/base/b.h': '', 'include/lib/image/i.h': '#include "lib/base/b.h"\n'}, [], 0),
    ('own folder and subfolders are fine',
     {'src/image/codecs/c.cpp': '#include "../i.h"\n', 'src/image/i.h': ''}, [], 0),
    ('up is refused',
     {'src/base/b.cpp': '#include "lib/wire/w.h"\n', 'include/lib/wire/w.h': ''},
     ['src/base/b.cpp:1: base includes the higher layer wire'], 1),
    ('siblings are refused',
     {'src/image/i.cpp': '\n#include "lib/scene/s.h"\n', 'include/lib/scene/s.h': ''},
     ['src/image/i.cpp:2: image includes its sibling scene'], 1),
    ('a unit in no layer is refused',
     {'src/extra/x.cpp': ''}, ['src/extra/x.cpp: in no layer'], 1),
    ('skipped folders are not checked, but may not be included',
     {'tests/t.cpp': '#include "lib/wire/w.h"\n', 'include/lib/wire/w.h': '',
      'src/base/b.cpp': '#include "../../tests/t.h"\n', 'tests/t.h': ''},
     ['src/base/b.cpp: includes "../../tests/t.h" from a skipped folder'], 1),
    ('includes outside the library and system headers are not checked',
     {'src/base/b.cpp': '#include <vector>\n#include "other/thing.h"\n'}, [], 0),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected, code in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                lib = os.path.join(root, 'lib')
                os.makedirs(lib)
                with open(os.path.join(lib, 'layers.txt'), 'w') as f:
                    f.write(TABLE)
                for path, text in files.items():
                    full = os.path.join(lib, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, 'w') as f:
                        f.write(text)
                run = subprocess.run([sys.executable, CHECK, lib], capture_output=True, text=True)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                for problem in expected:
                    self.assertIn(problem, run.stdout)
                problems = [l for l in run.stdout.splitlines() if not l.startswith('layers:')]
                self.assertEqual(len(problems), len(expected), run.stdout)


if __name__ == '__main__':
    unittest.main()
