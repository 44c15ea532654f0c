#!/usr/bin/env python3
"""Cases for check_unreached.py: small trees and what the check says of them."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_unreached.py')

LIB_H = """#pragma once
namespace lib {
struct Box {
    Box(int side);
    ~Box();
    int area() const;
    int spare() const { return 0; }
    virtual void paint() = 0;
    bool operator==(const Box&) const;
};
int called(int x);
int tested_only(int x);
int dead(int x);
}  // namespace lib
"""
LIB_CPP = """#include "lib/lib.h"
namespace lib {
Box::Box(int side) {}
Box::~Box() {}
int Box::area() const { return called(2); }
int called(int x) { return x; }
int tested_only(int x) { return x; }
int dead(int x) { return x; }
}  // namespace lib
"""
MAIN_CPP = """#include "lib/lib.h"
#define AREA(b) (b).area()
struct Painter : lib::Box {
    void paint() override {}
};
constexpr int make_table() { return 4; }
constexpr int table = make_table();
int main() {
    Painter p{1};
    // dead(1) in a comment is no use, nor is "dead(2)" in a string
    return AREA(p) + table;
}
"""
TEST_CPP = '#include "lib/lib.h"\nint t() { return lib::tested_only(1) + lib::Box{1}.spare(); }\n'
TREE = {'lib/lib.h': LIB_H, 'lib/lib.cpp': LIB_CPP, 'app/main.cpp': MAIN_CPP,
        'lib/tests/lib_test.cpp': TEST_CPP}
KEPT = ("main app/main.cpp the program's entry point\n"
        'dead lib/lib.h kept for the reason given here\n'
        'spare lib/lib.h kept\ntested_only lib/lib.h kept\n')

CASES = [
    # (name, files, table, expected lines (substrings), exit code)
    ('each unreached function is named with who uses it', TREE, None,
     ['lib/lib.h:7: spare has no caller in shipped code (tests only)',
      'lib/lib.h:12: tested_only has no caller in shipped code (tests only)',
      'lib/lib.h:13: dead has no caller in shipped code (nothing)',
      'app/main.cpp:8: main has no caller in shipped code (nothing)'], 1),
    ('listed functions pass', TREE, KEPT, [], 0),
    ('a row whose function is reached now, or gone, is stale', TREE,
     KEPT + 'called lib/lib.h kept\nvanished lib/lib.h kept\n',
     ['called (lib/lib.h) is reached or gone now', 'vanished (lib/lib.h) is reached or gone now'], 1),
    ('a row under another file says the function moved', TREE,
     KEPT.replace('dead lib/lib.h', 'dead lib/old.h'),
     ['lib/lib.h:13: dead is listed under lib/old.h, line 2 of the table: it moved'], 1),
    ('a row without a reason is refused', TREE, KEPT + 'called lib/lib.h\n',
     ['a row is NAME PATH REASON'], 1),
]


class CheckUnreached(unittest.TestCase):
    def test_cases(self):
        for name, files, table, expected, code in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    full = os.path.join(root, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, 'w') as f:
                        f.write(text)
                table_path = os.path.join(root, 'table.txt')
                with open(table_path, 'w') as f:
                    f.write(table or '')
                run = subprocess.run([sys.executable, CHECK, '--root', root, '--table', table_path],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                for line in expected:
                    self.assertIn(line, run.stdout)
                self.assertEqual(len(run.stdout.splitlines()), len(expected), run.stdout)


if __name__ == '__main__':
    unittest.main()
