#!/usr/bin/env python3
"""Cases for check_includes.py: small files and what the check and the fix make of them."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_includes.py')

CASES = [
    # (name, file text, sorted text or None when it is sorted already)
    ('sorted blocks, kept apart by blank lines and comments, are fine',
     '#include "own.h"\n\n#include <b>\n#include <c>\n// the project\n#include "a/x.h"\n', None),
    ('a block out of order is sorted, angles before quotes',
     '#include "z.h"\n#include <vector>\n#include "a.h"\n#include <algorithm>\n',
     '#include <algorithm>\n#include <vector>\n#include "a.h"\n#include "z.h"\n'),
    ('a condition ends a block',
     '#include <b>\n#ifdef X\n#include <a>\n#endif\n', None),
    ('Windows headers that others need first stay at the head, in their order',
     '#include <shellapi.h>\n#include <windows.h>\n#include <winsock2.h>\n',
     '#include <winsock2.h>\n#include <windows.h>\n#include <shellapi.h>\n'),
    ('upper case sorts before lower case, as the bytes do',
     '#include "b.h"\n#include "B.h"\n', '#include "B.h"\n#include "b.h"\n'),
]


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        for name, text, fixed in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                path = os.path.join(root, 'unit.cpp')
                with open(path, 'w') as f:
                    f.write(text)
                check = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0 if fixed is None else 1, check.stdout)
                subprocess.run([sys.executable, CHECK, '--fix', root], capture_output=True, check=True)
                with open(path) as f:
                    self.assertEqual(f.read(), text if fixed is None else fixed)


if __name__ == '__main__':
    unittest.main()
