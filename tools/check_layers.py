#!/usr/bin/env python3
"""Checks that includes inside a library point only down its layers.

Each checked library has a file `layers.txt` at its root:

    roots: include/tarnwick src     # folders whose children are the layer folders
    search: include .               # where quoted includes are looked up, after the
                                    # including file's own folder
    skip: tests fuzz                # folders (from the library root) not checked
    top: procedure verbs            # folders above every layer, not layered among
                                    # themselves: they may include any layer folder
                                    # and each other, but not in a cycle, and no
                                    # layer folder may include them
    hooks: hooks.txt                # the table of hooks (below)
    public: ../include              # folders of public headers the library defines (below)
    record: State takers.txt        # the library's whole record and the table of
                                    # who may take it mutable (below)
    layers:
    base                            # lowest first, one layer a line
    image scene                     # folders on one line are siblings: neither
                                    # may include the other

A unit belongs to the longest layer folder that holds it ("engine/frame"
before "engine"). It may include its own folder, and any folder of a lower
layer. Every checked unit must be in some layer, so the table keeps up with
the tree. Includes that resolve outside the library are not checked here:
the libraries' own order is set by what each links.

A hook is a function that a header of a lower folder declares and only a
higher folder (or a top folder) defines: the one way down the layers that
the includes do not show. The hook table lists each, one a line, as
`HEADER FUNCTION FOLDER` (the header from the library root, the folder that
defines it); a hook missing from the table, a row whose function is defined
elsewhere and a row that is no hook any more are each reported. A library
with no hook table may have no hooks. Two kinds are refused, listed or not:
a function that a sibling folder defines (a sibling is no more reached
through a hook than through an include), and a hook whose body is inline
in a header of the higher folder (the lower folder's units never see it):
a hook's body is in a source file. Declarations and definitions are read
at namespace scope, whatever their parameters nest; members of types and
what bodies hold are not functions here.

A library may name folders of public headers outside it (`public:`, paths
from the library root; its units include them by the path below such a
folder). A function a public header declares and a folder of the library
defines stands with that folder: a unit of a lower folder that names it
reaches up as through a hook, and the hook table lists it as
`HEADER FUNCTION FOLDER`, the header by its path below the public folder; a
sibling folder's function is refused. A unit that includes the header and
names none of them is not reaching up.

A library whose folders act on one record of everything (a window's state)
may name it: each layer folder's functions then take it mutable, however it
is spelled (`State&`, `State*`, `State&&`, a template argument such as
`std::reference_wrapper<State>`, a type alias of it), exactly as often as
the takers table's row `FOLDER FUNCTION COUNT` says (FUNCTION: the
namespace-scope function, or type, the take stands in; "-" for what stands
in neither). A new take is refused, a take moved from one function to
another is refused, and a row that allows more than its function takes must
be lowered, so the table falls with the code. Top folders are not counted: they dispatch to the
layers and may hand them the whole record. `--takers LIBRARY_DIR` prints
the rows the tree needs. And no function takes the record twice: whole as
const, and a part of it mutable (a type the record holds as a member, or a
member of such a member however deep, but for the types `values:` names,
which functions fill as their own; or a bundle of references: a struct
whose every member is one, passed however), so that nothing is read
through one name while it is written through another; a third table on
the record's line (`record: State takers.txt twice.txt`) lists the
functions still doing so as `FOLDER FUNCTION`, and it too falls with the
code: a function not listed is refused, a row whose function no longer
does it must go.

Usage: check_layers.py [LIBRARY_DIR ...]   (default: every layers.txt in the tree)
       check_layers.py --takers LIBRARY_DIR
Exits 1 and lists each include that points up or sideways, each cycle of
top folders and each hook the table does not match.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_ENDINGS = ('.h', '.hpp', '.inl', '.c', '.cpp')
# What hides the code's own braces, parentheses and semicolons: comments,
# raw strings, strings, characters (not the digit separators of 1'000) and
# preprocessor lines with their continuations.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                   r"|(?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])+'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*",
                   re.S | re.M)
# What may follow a function's parameter list before its `;` or its body.
QUALIFIER = re.compile(r'(?:\b(?:const|volatile|noexcept|override|final)|&&?|=\s*(?:0|default|delete))\s*$')
NOT_FUNCTIONS = {'if', 'while', 'for', 'switch', 'catch', 'return', 'sizeof', 'decltype', 'operator'}


def code_only(text):
    """The text with its comments and preprocessor lines blanked and its literals emptied
    (so `extern "C"` reads `extern ""`)."""
    def blank(match):
        literal = match.group()
        if literal.startswith(("'", '"', 'R"')):
            return literal[-1] * 2
        return ' '
    return NOISE.sub(blank, text)


def function_name(statement):
    """The function a declaration or a definition's head names: the word before its
    parameter list, the last group of parentheses (nested however deep) once the qualifiers
    after it are set aside; None for a statement that names no function."""
    found = named_parameters(statement)
    return found[0] if found else None


def named_parameters(statement):
    """The function a head names (as function_name finds it) with the text its parameter
    list holds, as a pair; None for a statement that names no function."""
    rest = statement
    while True:
        rest = rest.rstrip()
        qualifier = QUALIFIER.search(rest)
        if qualifier:
            rest = rest[:qualifier.start()]
            continue
        if not rest.endswith(')'):
            return None
        depth = 0
        for opening in range(len(rest) - 1, -1, -1):
            depth += {')': 1, '(': -1}.get(rest[opening], 0)
            if depth == 0:
                break
        name = re.search(r'(\w+)\s*$', rest[:opening])
        if depth or not name:
            return None
        if name.group(1) in ('noexcept', 'throw'):
            rest = rest[:name.start()]
            continue
        return None if name.group(1) in NOT_FUNCTIONS else (name.group(1), rest[opening + 1:-1])


def free_functions(text):
    """The free functions a unit declares and the ones it defines (inline or not), as two
    lists of names: what stands at namespace scope, not the members of its types, nor what
    its bodies hold. `text` is the unit's code as code_only leaves it."""
    declared, defined, scopes, start = [], [], [], 0
    for match in re.finditer(r'[{};]', text):
        statement = ' '.join(text[start:match.start()].split())
        start = match.end()
        at_namespace = all(scope == 'namespace' for scope in scopes)
        if match.group() == '}':
            if scopes:
                scopes.pop()
            continue
        if match.group() == '{':
            opens_namespace = re.match(r'^(inline\s+)?namespace\b|^extern\s*""$', statement)
            scopes.append('namespace' if opens_namespace else 'other')
        if not at_namespace or re.match(r'^(using|typedef|struct|class|enum|union|friend|'
                                        r'static_assert)\b', statement):
            continue
        if match.group() == ';':
            name = function_name(statement)
            if name:
                declared.append(name)
        else:
            # A constructor's member initializers follow its parameter list.
            name = function_name(re.split(r'(?<=\))\s*:(?!:)', statement, maxsplit=1)[0])
            if name:
                defined.append(name)
    return declared, defined


def read_table(path):
    table = {'roots': ['.'], 'search': ['.'], 'skip': [], 'top': [], 'hooks': [], 'record': [],
             'values': [], 'public': [], 'layers': []}
    in_layers = False
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if in_layers:
                table['layers'].append(line.split())
                continue
            key, _, value = line.partition(':')
            key = key.strip()
            if key == 'layers':
                in_layers = True
            elif key in ('roots', 'search', 'skip', 'top', 'hooks', 'record', 'values', 'public'):
                table[key] = value.split()
            else:
                raise SystemExit(f'{path}: unknown key "{key}"')
    return table


class Library:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.table = read_table(os.path.join(self.root, 'layers.txt'))
        self.texts, self.codes = {}, {}
        self.rank = {}
        for level, folders in enumerate(self.table['layers']):
            for folder in folders:
                if folder in self.rank:
                    raise SystemExit(f'{root}/layers.txt: "{folder}" is listed twice')
                self.rank[folder] = level
        self.top = set(self.table['top'])
        for folder in self.table['top']:
            if folder in self.rank:
                raise SystemExit(f'{root}/layers.txt: "{folder}" is listed twice')
            self.rank[folder] = len(self.table['layers'])

    def text(self, path):
        """A unit's text, read once for the checks."""
        if path not in self.texts:
            with open(path, encoding='utf-8', errors='replace') as f:
                self.texts[path] = f.read()
        return self.texts[path]

    def code(self, path):
        """A unit's code as code_only leaves it, made once for the checks."""
        if path not in self.codes:
            self.codes[path] = code_only(self.text(path))
        return self.codes[path]

    def relative(self, path):
        return os.path.relpath(path, self.root).replace(os.sep, '/')

    def skipped(self, rel):
        return any(rel == s or rel.startswith(s + '/') for s in self.table['skip'])

    def folder_of(self, rel):
        """The layer folder that holds `rel`, or None."""
        parent = rel.rsplit('/', 1)[0] if '/' in rel else ''
        for root in self.table['roots']:
            prefix = '' if root == '.' else root + '/'
            if prefix and not (parent + '/').startswith(prefix):
                continue
            inner = parent[len(prefix):] if prefix else parent
            best = None
            for folder in self.rank:
                name = '' if folder == '.' else folder
                if inner == name or (name and inner.startswith(name + '/')) or \
                        (folder == '.' and inner == ''):
                    if best is None or len(folder) > len(best):
                        best = folder
            if best is not None:
                return best
        return None

    def resolve(self, including, target):
        bases = [os.path.dirname(including)]
        bases += [os.path.join(self.root, s) for s in self.table['search']]
        for base in bases:
            candidate = os.path.normpath(os.path.join(base, target))
            if os.path.isfile(candidate):
                return candidate
        return None

    def units(self):
        for dirpath, dirnames, filenames in os.walk(self.root):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(dirpath, name)
                    rel = self.relative(path)
                    if not self.skipped(rel):
                        yield path, rel

    def check(self):
        problems = []
        top_edges = {}
        for path, rel in self.units():
            source = self.folder_of(rel)
            if source is None:
                problems.append(f'{rel}: in no layer of layers.txt')
                continue
            text = self.text(path)
            for match in INCLUDE.finditer(text):
                found = self.resolve(path, match.group(1))
                if found is None or not found.startswith(self.root + os.sep):
                    continue
                target_rel = self.relative(found)
                if self.skipped(target_rel):
                    problems.append(f'{rel}: includes "{match.group(1)}" from a skipped folder')
                    continue
                target = self.folder_of(target_rel)
                if target is None or target == source:
                    continue
                line = text.count('\n', 0, match.start(1)) + 1
                if source in self.top and target in self.top:
                    top_edges.setdefault(source, {}).setdefault(target, f'{rel}:{line}')
                elif self.rank[target] > self.rank[source]:
                    problems.append(f'{rel}:{line}: {source} includes the higher layer {target} '
                                    f'("{match.group(1)}")')
                elif self.rank[target] == self.rank[source]:
                    problems.append(f'{rel}:{line}: {source} includes its sibling {target} '
                                    f'("{match.group(1)}")')
        problems += self.top_cycles(top_edges)
        problems += self.check_hooks()
        problems += self.check_record_takers()
        problems += self.check_record_twice()
        return problems

    def top_cycles(self, edges):
        """Each cycle of includes among the top folders, once, from its least folder."""
        problems, seen = [], set()

        def walk(folder, path):
            for target in sorted(edges.get(folder, {})):
                if target == path[0]:
                    cycle = path + [target]
                    key = frozenset(cycle)
                    if key not in seen:
                        seen.add(key)
                        where = edges[folder][target]
                        problems.append(f'{where}: the top folders include each other in a cycle: '
                                        f'{" -> ".join(cycle)}')
                elif target not in path and target > path[0]:
                    walk(target, path + [target])

        for folder in sorted(edges):
            walk(folder, [folder])
        return problems

    def read_hooks(self):
        rows = {}
        for name in self.table['hooks']:
            path = os.path.join(self.root, name)
            with open(path, encoding='utf-8') as f:
                for number, raw in enumerate(f, 1):
                    line = raw.split('#', 1)[0].split()
                    if not line:
                        continue
                    if len(line) != 3:
                        raise SystemExit(f'{path}:{number}: a row is HEADER FUNCTION FOLDER')
                    rows[(line[0], line[1])] = (line[2], f'{name}:{number}')
        return rows

    def reach(self, folder, defining):
        """Of the folders `defining` a function, those beside `folder` and those above it."""
        return (sorted(f for f in defining if self.rank[f] == self.rank[folder]),
                sorted(f for f in defining if self.rank[f] > self.rank[folder]))

    def check_hooks(self):
        """Functions a header declares that only a higher folder defines, against the table."""
        definitions = {}  # name: {folder: [the units that define it]}
        headers = []
        for path, rel in self.units():
            declared, defined = free_functions(self.code(path))
            if rel.endswith(('.h', '.hpp')):
                headers.append((rel, declared))
            for name in defined:
                definitions.setdefault(name, {}).setdefault(self.folder_of(rel), []).append(rel)
        rows = self.read_hooks()
        problems, used = [], set()
        for rel, declared in headers:
            folder = self.folder_of(rel)
            if folder is None or folder in self.top:
                continue
            for name in dict.fromkeys(declared):
                defined = {f: units for f, units in definitions.get(name, {}).items() if f is not None}
                if not defined or folder in defined:
                    continue
                sideways, higher = self.reach(folder, defined)
                if not sideways and not higher:
                    continue
                inline = sorted(u for f in higher for u in defined[f] if not u.endswith(('.c', '.cpp')))
                row = rows.get((rel, name))
                if row is not None:
                    used.add((rel, name))
                # A sibling is no more reached through a hook than through an include, and
                # a lower folder's units do not see a body that a header above holds.
                if sideways:
                    problems.append(f'{rel}: the hook {name} is defined by {", ".join(sideways)}, '
                                    f'a sibling folder: a hook goes up the layers')
                elif inline:
                    problems.append(f'{rel}: the hook {name} is defined inline in {", ".join(inline)}: '
                                    f'a hook is defined in a source file of the higher folder')
                elif row is None:
                    problems.append(f'{rel}: the hook {name} is defined by {", ".join(higher)}, '
                                    f'a higher folder, and is in no hook table')
                elif row[0] not in higher:
                    problems.append(f'{row[1]}: the hook {name} is defined by {", ".join(higher)}, '
                                    f'not {row[0]}')
        problems += self.check_public_hooks(definitions, rows, used)
        for key, (folder, where) in sorted(rows.items(), key=lambda item: item[1][1]):
            if key not in used:
                problems.append(f'{where}: {key[1]} of {key[0]} is no hook: it is not declared there, '
                                f'or a folder at its own layer defines it')
        return problems

    def public_header(self, including, target):
        """The header `target` names, as written from a public folder, when it is found in
        one; else None."""
        for folder in self.table['public']:
            base = os.path.normpath(os.path.join(self.root, folder))
            candidate = os.path.normpath(os.path.join(base, target))
            if os.path.isfile(candidate):
                return os.path.relpath(candidate, base).replace(os.sep, '/'), candidate
        return None

    def check_public_hooks(self, definitions, rows, used):
        """Functions declared in a header outside the library (a public header) that a folder
        of the library defines: the header stands with the folder that defines them, so a
        lower folder calling one reaches up, as through a hook."""
        problems, declared_by = [], {}
        for path, rel in self.units():
            source = self.folder_of(rel)
            if source is None or source in self.top:
                continue
            code = None
            for match in INCLUDE.finditer(self.text(path)):
                found = self.public_header(path, match.group(1))
                if found is None:
                    continue
                header, full = found
                if full not in declared_by:
                    declared_by[full] = free_functions(code_only(self.text(full)))[0]
                for name in dict.fromkeys(declared_by[full]):
                    defined = {f for f in definitions.get(name, {}) if f is not None}
                    if not defined or source in defined:
                        continue
                    sideways, higher = self.reach(source, defined)
                    if not sideways and not higher:
                        continue
                    if code is None:
                        code = self.code(path)
                    if not re.search(r'(?<![\w.:])(?<!->)' + re.escape(name) + r'\b', code):
                        continue
                    row = rows.get((header, name))
                    if row is not None:
                        used.add((header, name))
                    if sideways:
                        problems.append(f'{rel}: calls {name} of {header}, which {", ".join(sideways)} '
                                        f'defines, a sibling folder: a hook goes up the layers')
                    elif row is None:
                        problems.append(f'{rel}: calls {name} of {header}, which {", ".join(higher)} '
                                        f'defines, a higher folder, and it is in no hook table')
                    elif row[0] not in higher:
                        problems.append(f'{row[1]}: the hook {name} of {header} is defined by '
                                        f'{", ".join(higher)}, not {row[0]}')
        return problems

    def record_spellings(self, kind):
        """The names the whole record goes by in the library's code: its own and each alias of
        it that is not const (`using Window = State;`, `typedef State& StateRef;`)."""
        alias = re.compile(r'\busing\s+(\w+)\s*=\s*(const\s+)?(?:\w+::)*' + re.escape(kind) +
                           r'\s*(const\b)?\s*[&*]*\s*;|\btypedef\s+(const\s+)?(?:\w+::)*' +
                           re.escape(kind) + r'\s*(const\b)?\s*[&*]*\s*(\w+)\s*;')
        names = {kind}
        for path, rel in self.units():
            for m in alias.finditer(self.code(path)):
                if m.group(1) and not (m.group(2) or m.group(3)):
                    names.add(m.group(1))
                elif m.group(6) and not (m.group(4) or m.group(5)):
                    names.add(m.group(6))
        return names

    def record_takes(self, code, kind, names):
        """Where `code` names the whole record mutable, however it is spelled: by reference,
        pointer or rvalue reference, as a template argument, through an alias; each take
        with the namespace-scope function (or type) it stands in. Not takes: a const
        spelling, a scope (`State::`), a declaration of the type itself, an alias's own
        definition and what the record's own definition holds."""
        names_pattern = '|'.join(re.escape(n) for n in sorted(names, key=len, reverse=True))
        token = re.compile(r'(?<![\w:.~])(?:\w+::)*(' + names_pattern + r')\b')
        own = re.search(r'\b(?:struct|class)\s+' + re.escape(kind) + r'\s*(?:final\s*)?\{', code)
        own_span = (own.start(), matching_brace(code, own.end() - 1)) if own else (0, -1)
        entities = namespace_entities(code)
        takes = []
        for m in token.finditer(code):
            if own_span[0] <= m.start() <= own_span[1]:
                continue
            before, after = code[max(0, m.start() - 60):m.start()], code[m.end():m.end() + 40]
            if re.match(r'\s*::', after) or re.match(r'\s*const\b', after):
                continue
            if re.search(r'\bconst\s+$', before) or re.search(r'\b(?:struct|class|union|enum)\s+$', before):
                continue
            if re.search(r'\b(?:using\s+\w+\s*=|typedef)\s*$', before) or \
                    re.search(r'\busing\s+$', before) or re.match(r'\s*=', after) and m.group(1) != kind:
                continue
            if m.group(1) != kind and re.search(r'\btypedef\b[^;]*$', before):
                continue
            takes.append(entity_at(entities, m.start()))
        return takes

    def check_record_takers(self):
        """Each layer folder's mutable takes of the whole record, function by function, against
        the takers table."""
        if not self.table['record']:
            return []
        if len(self.table['record']) not in (2, 3):
            raise SystemExit(f'{self.root}/layers.txt: record is TYPE TABLE [TWICE_TABLE]')
        kind, name = self.table['record'][:2]
        counts = self.record_take_counts()
        allowed, problems = {}, []
        with open(os.path.join(self.root, name), encoding='utf-8') as f:
            for number, raw in enumerate(f, 1):
                line = raw.split('#', 1)[0].split()
                if not line:
                    continue
                if len(line) != 3 or not line[2].isdigit():
                    raise SystemExit(f'{self.root}/{name}:{number}: a row is FOLDER FUNCTION COUNT')
                allowed[(line[0], line[1])] = (int(line[2]), f'{name}:{number}')
        for key in sorted(set(counts) | set(allowed)):
            have = counts.get(key, 0)
            limit, where = allowed.get(key, (0, name))
            what = f'{key[0]} {key[1]}'
            if have > limit:
                problems.append(f'{where}: {what} takes the whole {kind} mutable {have} times, '
                                f'{limit} allowed: hand it the records it changes (or a const {kind})')
            elif have < limit:
                problems.append(f'{where}: {what} takes the whole {kind} mutable {have} times: '
                                f'lower its row from {limit} to {have}')
        return problems

    def record_pieces(self, kind):
        """The types the record holds as members (a class type named by one word, not a
        template nor a builtin) and the members of those the library defines, and the bundles
        of references in the library (a struct whose every member is a reference): what a
        function writing part of the record takes."""
        pieces, bundles, fields_of = set(), set(), {}
        body = re.compile(r'\b(?:struct|class)\s+(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{')
        builtin = {'bool', 'char', 'int', 'float', 'double', 'long', 'short', 'unsigned', 'signed',
                   'auto', 'void', 'size_t', 'int8_t', 'int16_t', 'int32_t', 'int64_t', 'uint8_t',
                   'uint16_t', 'uint32_t', 'uint64_t', 'uintptr_t'}
        for path, rel in self.units():
            code = self.code(path)
            for m in body.finditer(code):
                close = matching_brace(code, m.end() - 1)
                inner = code[m.end():close]
                members, depth, start = [], 0, 0
                for i, ch in enumerate(inner):
                    depth += {'{': 1, '}': -1, '(': 1, ')': -1}.get(ch, 0)
                    if ch == ';' and depth == 0:
                        members.append(' '.join(inner[start:i].split()))
                        start = i + 1
                    elif ch == '}' and depth == 0:
                        start = i + 1
                fields = [x for x in members if x and '(' not in x and
                          not re.match(r'^(?:using|typedef|static|friend|struct|class|enum|public|private)\b', x)]
                fields_of.setdefault(m.group(1), fields)
                if m.group(1) != kind and fields and all(re.search(r'&\s*\w+(?:\s*=.*)?$', x) for x in fields):
                    bundles.add(m.group(1))

        def member_types(name):
            for field in fields_of.get(name, []):
                t = re.match(r'^(?:(?:mutable|const|inline)\s+)*((?:\w+::)*)(\w+)\s*(<)?', field)
                if t and not t.group(1) and not t.group(3) and t.group(2) not in builtin:
                    yield t.group(2)

        # The record's members, and the members of those, however deep: `s.handles.pose` and
        # `s.handles.pose.edit` are as much parts of the record as `s.handles`. A deeper member
        # of a type the table names as a value (`values:`: a point, a matrix) is not: a function
        # filling one fills its own.
        values = set(self.table['values'])
        pieces.update(member_types(kind))
        todo = [t for t in pieces if t in fields_of]
        while todo:
            for member in member_types(todo.pop()):
                if member not in pieces and member != kind and member not in values:
                    pieces.add(member)
                    todo.append(member)
        return pieces, bundles

    def check_record_twice(self):
        """Functions that take the whole record const and a part of it mutable: one record
        under two names, read through one and written through the other."""
        if not self.table['record']:
            return []
        kind = self.table['record'][0]
        pieces, bundles = self.record_pieces(kind)
        whole = re.compile(r'^\s*const\s+(?:\w+::)*' + re.escape(kind) + r'\s*[&*]|^\s*(?:\w+::)*' +
                           re.escape(kind) + r'\s+const\s*[&*]')
        found = {}
        for path, rel in self.units():
            folder = self.folder_of(rel)
            if folder is None:
                continue
            code = self.code(path)
            for start, end, name in namespace_entities(code):
                params = parameters_of(code[start:end])
                if params is None or not any(whole.match(p) for p in params):
                    continue
                parts = []
                for p in params:
                    # A bundle writes through its references however it is passed, a const
                    # reference to it too; a part of the record only when passed mutable.
                    t = re.match(r'^\s*(?:const\s+)?((?:\w+::)*)(\w+)\s*(?:const\s*)?(&|\*)?', p)
                    if not t:
                        continue
                    if t.group(2) in bundles:
                        parts.append(t.group(2))
                    elif t.group(2) in pieces and t.group(3) and not (
                            re.match(r'^\s*const\b', p) or re.search(r'\bconst\s*[&*]', p)):
                        parts.append(t.group(2))
                if parts:
                    found.setdefault((folder, name), (rel, parts))
        listed, problems = {}, []
        if len(self.table['record']) > 2:
            table = self.table['record'][2]
            with open(os.path.join(self.root, table), encoding='utf-8') as f:
                for number, raw in enumerate(f, 1):
                    line = raw.split('#', 1)[0].split()
                    if not line:
                        continue
                    if len(line) != 2:
                        raise SystemExit(f'{self.root}/{table}:{number}: a row is FOLDER FUNCTION')
                    listed[(line[0], line[1])] = f'{table}:{number}'
        for key, (rel, parts) in sorted(found.items()):
            if key not in listed:
                problems.append(f'{rel}: {key[1]} takes the whole {kind} const and its '
                                f'{", ".join(dict.fromkeys(parts))} mutable: hand it the records it reads, '
                                f'or the {kind} once')
        for key, where in sorted(listed.items(), key=lambda item: item[1]):
            if key not in found:
                problems.append(f'{where}: {key[0]} {key[1]} no longer takes the whole {kind} twice: '
                                f'remove its row')
        return problems

    def takers_table(self):
        """The rows the takers table needs for the tree as it stands (for --takers)."""
        order = {f: i for i, f in enumerate(f for line in self.table['layers'] for f in line)}
        return [f'{folder} {entity} {count}' for (folder, entity), count in
                sorted(self.record_take_counts().items(), key=lambda item: (order[item[0][0]], item[0][1]))]

    def record_take_counts(self):
        """How often each (layer folder, function) takes the whole record mutable."""
        kind = self.table['record'][0]
        names = self.record_spellings(kind)
        counts = {}
        for path, rel in self.units():
            folder = self.folder_of(rel)
            if folder is None or folder in self.top:
                continue
            for entity in self.record_takes(self.code(path), kind, names):
                counts[(folder, entity)] = counts.get((folder, entity), 0) + 1
        return counts


def parameters_of(text):
    """The parameters of the function a namespace-scope statement declares or defines (its
    head, before any body), each as written; None when it is no function."""
    head = text.split('{', 1)[0] if '{' in text else text.rstrip(';')
    head = re.split(r'(?<=\))\s*:(?!:)', head, maxsplit=1)[0]
    if re.match(r'^\s*(?:using|typedef|struct|class|enum|union|template)\b', head):
        return None
    found = named_parameters(' '.join(head.split()))
    if not found:
        return None
    params, depth, current = [], 0, ''
    for ch in found[1]:
        depth += {'(': 1, '<': 1, '[': 1, ')': -1, '>': -1, ']': -1}.get(ch, 0)
        if ch == ',' and depth == 0:
            params.append(current.strip())
            current = ''
        else:
            current += ch
    if current.strip():
        params.append(current.strip())
    return params


def matching_brace(code, opening):
    """The index of the brace that closes the one at `opening` (the end of `code` if none)."""
    depth = 0
    for i in range(opening, len(code)):
        if code[i] == '{':
            depth += 1
        elif code[i] == '}':
            depth -= 1
            if depth == 0:
                return i
    return len(code)


def namespace_entities(code):
    """The namespace-scope declarations and definitions of `code` as (start, end, name):
    a function, type, alias or variable by its name, anything else as "-"."""
    entities, start, i = [], 0, 0
    statement_end = re.compile(r'[{};]')
    while True:
        m = statement_end.search(code, i)
        if not m:
            break
        head = ' '.join(code[start:m.start()].split())
        if m.group() == '}':
            start = i = m.end()
            continue
        if m.group() == '{' and re.match(r'^(inline\s+)?namespace\b|^extern\s*""$', head):
            start = i = m.end()
            continue
        end = m.end() if m.group() == ';' else matching_brace(code, m.start()) + 1
        if head:
            entities.append((start, end, entity_name(head, m.group())))
        start = i = end
    return entities


def entity_name(head, ending):
    function = function_name(re.split(r'(?<=\))\s*:(?!:)', head, maxsplit=1)[0] if ending == '{' else head)
    if function and not re.match(r'^(?:using|typedef)\b', head):
        return function
    kind = re.search(r'\b(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)', head)
    if kind:
        return kind.group(1)
    alias = re.match(r'^using\s+(\w+)', head) or re.search(r'\btypedef\b.*?(\w+)\s*$', head)
    if alias:
        return alias.group(1)
    variable = re.search(r'(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$', head)
    return variable.group(1) if variable else '-'


def entity_at(entities, position):
    for start, end, name in entities:
        if start <= position < end:
            return name
    return '-'


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    roots = [a for a in argv[1:] if a != '--takers']
    if '--takers' in argv[1:]:
        for root in roots:
            print('\n'.join(Library(root).takers_table()))
        return 0
    if not roots:
        for dirpath, dirnames, filenames in os.walk(here):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith('.') and d != 'build')
            if 'layers.txt' in filenames:
                roots.append(dirpath)
    failed = False
    for root in roots:
        problems = Library(root).check()
        name = os.path.relpath(root, here)
        for problem in problems:
            print(f'{name}/{problem}')
        print(f'layers: {name}: {"ok" if not problems else f"{len(problems)} problems"}')
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
