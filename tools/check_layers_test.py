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

# A library with public headers outside it, one of whose functions a higher
# folder defines.
PUBLIC_FILES = {
    'layers.txt': HOOK_TABLE.replace('hooks: hooks.txt\n', 'hooks: hooks.txt\npublic: ../pub\n'),
    'hooks.txt': '',
    '../pub/lib/flush.h': 'struct Settings {\n    void flush_all();\n};\nvoid flush(int a);\nint size_of(int b);\n',
    'src/wire/flush.cpp': '#include "lib/flush.h"\nvoid flush(int a) { (void)a; }\n',
    'src/base/size.cpp': '#include "lib/flush.h"\nint size_of(int b) { return b; }\n',
    'src/image/uses.cpp': '#include "lib/flush.h"\nint use(Settings& s) { s.flush_all(); return size_of(2); }\n',
}
FLUSH_CALL = {'src/base/call.cpp': '#include "lib/flush.h"\nvoid later() { flush(1); }\n'}

CASES += [
    ('a public header used for its types and lower functions reaches nowhere', PUBLIC_FILES, [], 0),
    ('a lower folder calling a public header\'s function that a higher folder defines is refused',
     dict(PUBLIC_FILES, **FLUSH_CALL),
     ['src/base/call.cpp: calls flush of lib/flush.h, which wire defines, a higher folder, '
      'and it is in no hook table'], 1),
    ('... and listed as a hook, it is fine',
     dict(PUBLIC_FILES, **FLUSH_CALL, **{'hooks.txt': 'lib/flush.h flush wire\n'}), [], 0),
    ('... listed with another folder, it is refused',
     dict(PUBLIC_FILES, **FLUSH_CALL, **{'hooks.txt': 'lib/flush.h flush scene\n'}),
     ['hooks.txt:1: the hook flush of lib/flush.h is defined by wire, not scene'], 1),
    ('a public header\'s function that a sibling folder defines is refused, listed or not',
     dict(PUBLIC_FILES, **{'hooks.txt': 'lib/flush.h shade scene\n',
                           '../pub/lib/flush.h': PUBLIC_FILES['../pub/lib/flush.h'] + 'void shade();\n',
                           'src/scene/shade.cpp': '#include "lib/flush.h"\nvoid shade() {}\n',
                           'src/image/call.cpp': '#include "lib/flush.h"\nvoid later() { shade(); }\n'}),
     ['src/image/call.cpp: calls shade of lib/flush.h, which scene defines, a sibling folder'], 1),
    ('a public hook row nobody calls is refused',
     dict(PUBLIC_FILES, **{'hooks.txt': 'lib/flush.h flush wire\n'}),
     ['hooks.txt:1: flush of lib/flush.h is no hook'], 1),
]

# A library with a whole record (State) that the layer folders take counted.
RECORD_FILES = {
    'layers.txt': TABLE.replace('skip: tests\n', 'skip: tests\ntop: verbs\nrecord: State takers.txt\n'),
    'takers.txt': '# folder function count\nimage draw 2\n',
    'src/image/i.h': 'struct State;\nvoid draw(State& s);\nvoid look(const State& s);\n'
                     'void see(State const& s);\n// a comment naming State& is no take\n',
    'src/image/i.cpp': 'void draw(State &s) { const n::State& c = s; (void)c; State::Part p; (void)p; }\n',
    'src/verbs/v.cpp': 'void verb(State& s, State* p);\n',
    'src/base/state.h': 'struct State {\n    State(const State&) = delete;\n    State& operator=(State&&);\n};\n'
                        'using ConstState = const State;\nvoid read(ConstState& s);\n',
}

CASES += [
    ('takes of the whole record as the table counts them are fine; top folders, const takes, '
     'scopes and the record\'s own definition are not counted',
     RECORD_FILES, [], 0),
    ('a new mutable take below the top folders is refused, by reference or pointer',
     dict(RECORD_FILES, **{'src/scene/s.cpp': 'void move(n::State* s);\n',
                           'src/image/j.cpp': 'int size(State&s);\n'}),
     ['takers.txt: image size takes the whole State mutable 1 times, 0 allowed',
      'takers.txt: scene move takes the whole State mutable 1 times, 0 allowed'], 1),
    ('a take spelled through an alias, a template argument or an rvalue reference is counted',
     dict(RECORD_FILES, **{'src/scene/s.h': 'using Window = State;\nvoid move(Window& w);\n'
                                            'typedef State* StatePointer;\nvoid keep(StatePointer p);\n'
                                            'void hold(std::reference_wrapper<State> s);\n'
                                            'void take(State&& s);\n'
                                            'struct Later {\n    std::function<void(State&)> run;\n};\n'}),
     ['takers.txt: scene move takes the whole State mutable 1 times, 0 allowed',
      'takers.txt: scene keep takes the whole State mutable 1 times, 0 allowed',
      'takers.txt: scene hold takes the whole State mutable 1 times, 0 allowed',
      'takers.txt: scene take takes the whole State mutable 1 times, 0 allowed',
      'takers.txt: scene Later takes the whole State mutable 1 times, 0 allowed'], 1),
    ('a take moved from one function to another of the same folder is refused',
     dict(RECORD_FILES, **{'src/image/i.cpp': 'void draw(const State &s) { (void)s; }\n'
                                              'void paint(State& s) { (void)s; }\n'}),
     ['takers.txt:2: image draw takes the whole State mutable 1 times: lower its row from 2 to 1',
      'takers.txt: image paint takes the whole State mutable 1 times, 0 allowed'], 1),
    ('a function that takes it less than its row says must lower the row',
     dict(RECORD_FILES, **{'takers.txt': 'image draw 3\nwire send 1\n'}),
     ['takers.txt:1: image draw takes the whole State mutable 2 times: lower its row from 3 to 2',
      'takers.txt:2: wire send takes the whole State mutable 0 times: lower its row from 1 to 0'], 1),
]

# A record (State) with members of its own types, and a bundle of references.
TWICE_FILES = dict(RECORD_FILES, **{
    'layers.txt': RECORD_FILES['layers.txt'].replace('record: State takers.txt\n',
                                                     'record: State takers.txt\nvalues: Point\n'),
    'src/base/state.h': 'struct Panel {\n    int x = 0;\n    Knob knob;\n};\nstruct Clock {\n    double t;\n};\n'
                        'struct State {\n    Panel panel;\n    mutable Clock clock;\n    bool on = false;\n'
                        '    std::vector<Panel> more;\n};\n'
                        'struct Writes {\n    Panel& panel;\n    bool& on;\n};\n'
                        'struct Knob {\n    int turn = 0;\n    Edit edit;\n    Point at;\n};\n',
    'src/image/ok.h': 'void show(const State& s, int& out, const Panel& p);\nvoid fill(Panel& p, Clock* c);\n'
                      'void tick(const State& s, std::vector<Panel>& list);\n',
})

CASES += [
    ('a function taking the whole record const beside const parts, values and other records is fine',
     TWICE_FILES, [], 0),
    ('one taking it const and a part of it mutable (a member, a member of a member of any type but the values), or a bundle of its parts, is refused',
     dict(TWICE_FILES, **{'src/scene/twice.h': 'void redraw(const State& s, Panel& panel);\n'
                                               'void step(State const& s, int a, n::Clock* clock);\n'
                                               'void write(const State& s, Writes w);\n'
                                               'void send(const State& s, const Writes& w);\n'
                                               'void turn(const State& s, Knob& knob);\n'
                                               'void nudge(const State& s, Edit& edit);\n'
                                               'void aim(const State& s, Point& at);\n'}),
     ['src/scene/twice.h: nudge takes the whole State const and its Edit mutable',
      'src/scene/twice.h: redraw takes the whole State const and its Panel mutable',
      'src/scene/twice.h: send takes the whole State const and its Writes mutable',
      'src/scene/twice.h: step takes the whole State const and its Clock mutable',
      'src/scene/twice.h: turn takes the whole State const and its Knob mutable',
      'src/scene/twice.h: write takes the whole State const and its Writes mutable'], 1),
    ('one listed in the twice table is allowed; a row whose function no longer does it must go',
     dict(TWICE_FILES, **{'layers.txt': TWICE_FILES['layers.txt'].replace('takers.txt', 'takers.txt twice.txt'),
                          'twice.txt': '# folder function\nscene redraw\nscene step\n',
                          'src/scene/twice.h': 'void redraw(const State& s, Panel& panel);\n'
                                               'void redraw(const State& s, int a);\n'
                                               'void step(const State& s, int a);\n'}),
     ['twice.txt:3: scene step no longer takes the whole State twice: remove its row'], 1),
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
