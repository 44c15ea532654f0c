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

# A window-like library: a state folder below the folders that act on it,
# and two top folders.
HOOK_TABLE = TABLE.replace('skip: tests\n', 'skip: tests\ntop: procedure verbs\nhooks: hooks.txt\n')
HOOK_FILES = {
    'layers.txt': HOOK_TABLE,
    'src/base/hooks.h': 'namespace n {\nstruct S {\n    void member(int);\n};\nvoid paint(int a);\n'
                        'bool own(int b);\n}  // namespace n\n',
    'src/base/own.cpp': 'bool own(int b) { return b != 0; }\n',
    'src/wire/paint.cpp': '#include "src/base/hooks.h"\nvoid paint(int a) {\n    (void)a;\n}\n'
                          'void S::member(int) {}\n',
}

CASES += [
    ('a hook in its table is fine; a member and a function of its own folder are no hooks',
     dict(HOOK_FILES, **{'hooks.txt': '# header  function  folder\nsrc/base/hooks.h paint wire\n'}), [], 0),
    ('a hook missing from the table is refused',
     dict(HOOK_FILES, **{'hooks.txt': ''}),
     ['src/base/hooks.h: the hook paint is defined by wire, a higher folder, and is in no hook table'], 1),
    ('a row naming another folder, and a row that is no hook, are refused',
     dict(HOOK_FILES, **{'hooks.txt': 'src/base/hooks.h paint scene\nsrc/base/hooks.h own base\n'}),
     ['hooks.txt:1: the hook paint is defined by wire, not scene',
      'hooks.txt:2: own of src/base/hooks.h is no hook'], 1),
    ('top folders include the layers and each other, but not in a cycle, and no layer includes them',
     dict(HOOK_FILES, **{'hooks.txt': 'src/base/hooks.h paint wire\n',
                         'src/procedure/p.cpp': '#include "../verbs/v.h"\n#include "../wire/w.h"\n',
                         'src/verbs/v.h': '', 'src/wire/w.h': ''}), [], 0),
    ('a cycle of top folders is refused',
     dict(HOOK_FILES, **{'hooks.txt': 'src/base/hooks.h paint wire\n',
                         'src/procedure/p.cpp': '#include "../verbs/v.h"\n', 'src/procedure/p.h': '',
                         'src/verbs/v.h': '\n#include "../procedure/p.h"\n'}),
     ['src/verbs/v.h:2: the top folders include each other in a cycle: procedure -> verbs -> procedure'], 1),
    ('a layer folder including a top folder is refused',
     dict(HOOK_FILES, **{'hooks.txt': 'src/base/hooks.h paint wire\n',
                         'src/wire/x.cpp': '#include "../verbs/v.h"\n', 'src/verbs/v.h': ''}),
     ['src/wire/x.cpp:1: wire includes the higher layer verbs'], 1),
]

# The hook `paint` of HOOK_FILES, defined in other ways.
PAINT_ROW = {'hooks.txt': 'src/base/hooks.h paint wire\n'}
NESTED = {'src/base/hooks.h': 'struct Foo;\nvoid paint(Foo (*cb)(int (*)(int)), int a);\n',
          'src/wire/paint.cpp': '#include "src/base/hooks.h"\n'
                                'void paint(Foo (*cb)(int (*)(int)), int a) {\n    (void)cb;\n}\n'}
INLINE = {'src/wire/paint.cpp': '', 'src/wire/paint.h': 'inline void paint(int a) { (void)a; }\n'}
HIDING = {'src/wire/paint.cpp': '#include "src/base/hooks.h"\n'
                                '#define OPEN_BLOCK(x) \\\n    { (void)(x);\n'
                                'const char kOpen = \'{\';\nconst char* kText = "{ /*";\n'
                                'const char* kRaw = R"(})";\nvoid paint(int a) {\n    (void)a;\n}\n'}

CASES += [
    ('a header of its own folder may define a function inline; a member of a higher type is no hook',
     dict(HOOK_FILES, **PAINT_ROW, **{
         'src/base/own.h': 'inline int twice(int b) { return 2 * b; }\nvoid elsewhere(int c);\n',
         'src/wire/w.h': 'struct T {\n    void elsewhere(int c) { (void)c; }\n};\n'}), [], 0),
    ('a hook into a sibling folder is refused',
     dict(HOOK_FILES, **PAINT_ROW, **{'src/image/look.h': 'void shade(int a);\n',
                                      'src/scene/shade.cpp': 'void shade(int a) { (void)a; }\n'}),
     ['src/image/look.h: the hook shade is defined by scene, a sibling folder'], 1),
    ('... and listed, it is refused once',
     dict(HOOK_FILES, **{'hooks.txt': 'src/base/hooks.h paint wire\nsrc/image/look.h shade scene\n',
                         'src/image/look.h': 'void shade(int a);\n',
                         'src/scene/shade.cpp': 'void shade(int a) { (void)a; }\n'}),
     ['src/image/look.h: the hook shade is defined by scene, a sibling folder'], 1),
    ('a hook defined inline in a header of a higher folder is refused',
     dict(HOOK_FILES, **INLINE, **{'hooks.txt': ''}),
     ['src/base/hooks.h: the hook paint is defined inline in src/wire/paint.h'], 1),
    ('... and listed, it is refused once',
     dict(HOOK_FILES, **INLINE, **PAINT_ROW),
     ['src/base/hooks.h: the hook paint is defined inline in src/wire/paint.h'], 1),
    ('a hook whose parameters nest parentheses two deep is seen',
     dict(HOOK_FILES, **NESTED, **{'hooks.txt': ''}),
     ['src/base/hooks.h: the hook paint is defined by wire, a higher folder, and is in no hook table'], 1),
    ('... and may be listed',
     dict(HOOK_FILES, **NESTED, **PAINT_ROW), [], 0),
    ('braces in macros, characters, strings and raw strings do not hide a hook',
     dict(HOOK_FILES, **HIDING, **{'hooks.txt': ''}),
     ['src/base/hooks.h: the hook paint is defined by wire, a higher folder, and is in no hook table'], 1),
]

# A library with a whole record (State) that the layer folders take counted.
RECORD_FILES = {
    'layers.txt': TABLE.replace('skip: tests\n', 'skip: tests\ntop: verbs\nrecord: State takers.txt\n'),
    'takers.txt': '# folder count\nimage 2\n',
    'src/image/i.h': 'struct State;\nvoid draw(State& s);\nvoid look(const State& s);\n'
                     '// a comment naming State& is no take\n',
    'src/image/i.cpp': 'void draw(State &s) { const n::State& c = s; (void)c; }\n',
    'src/verbs/v.cpp': 'void verb(State& s, State* p);\n',
}

CASES += [
    ('takes of the whole record as the table counts them are fine; top folders and const takes '
     'are not counted',
     RECORD_FILES, [], 0),
    ('a new mutable take below the top folders is refused, by reference or pointer',
     dict(RECORD_FILES, **{'src/scene/s.cpp': 'void move(n::State* s);\n',
                           'src/image/j.cpp': 'int size(State&s);\n'}),
     ['takers.txt:2: image takes the whole State mutable 3 times, 2 allowed',
      'takers.txt: scene takes the whole State mutable 1 times, 0 allowed'], 1),
    ('a folder that takes it less than its row says must lower the row',
     dict(RECORD_FILES, **{'takers.txt': 'image 3\nwire 1\n'}),
     ['takers.txt:1: image takes the whole State mutable 2 times: lower its row from 3 to 2',
      'takers.txt:2: wire takes the whole State mutable 0 times: lower its row from 1 to 0'], 1),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected, code in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                lib = os.path.join(root, 'lib')
                os.makedirs(lib)
                with open(os.path.join(lib, 'layers.txt'), 'w') as f:
                    f.write(files.get('layers.txt', TABLE))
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
