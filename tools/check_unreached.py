#!/usr/bin/env python3
"""Lists the functions that shipped code declares and no shipped code uses.

Shipped code is every C++ unit of the tree outside the folders that only
tests and tools build (tests, fuzz, testdata, testing, bench, tools, build
folders) and outside units named `*_test.cpp`. A function is any name that a
declaration or a definition at namespace or class scope introduces; a use is
any other appearance of that name as a word in code (comments and literals
do not count, macro bodies do). The scan goes by name, so one use reaches
every overload and every type's function of that name: what it reports is
sure to be unused, what it passes may not be.

Not reported: constructors and destructors, operators, pure virtual
functions and overrides (the base class's caller reaches them; an
interface's layout needs every slot), and names in capitals (macros).

The reviewed table, `tools/unreached.txt`, lists the functions kept without
a shipped caller, one a line, as `NAME PATH REASON`: PATH is the first unit
that declares it, REASON why it stays (an entry point the host calls, a
service with no caller yet ...). PATH is a header where one declares it. The check fails on a function the table
does not list, and on a row whose function is reached now, is gone, or has
moved, so the table falls with the code.

Usage: check_unreached.py [--root DIR] [--table FILE] [--list]
  --list prints every unreached function as a table row (its reason "who
  uses it: tests only" or "nothing"), for reviewing, and exits 0.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import SOURCE_ENDINGS, code_only, function_name  # noqa: E402

NOT_SHIPPED = {'tests', 'fuzz', 'testdata', 'testing', 'bench', 'tools', 'build', 'node_modules'}
WORD = re.compile(r'[A-Za-z_]\w*')
# Comments and literals, not preprocessor lines: a macro's body uses what it names.
COMMENTS_AND_LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                                   r"|(?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])+'", re.S)
TYPE_HEAD = re.compile(r'^(?:template\s*<.*>\s*)?(?:class|struct|union)\s+(?:\w+\s+)*?(\w+)\s*'
                       r'(?:final\s*)?(?::[^{]*)?$')


def shipped(rel):
    parts = rel.split('/')
    if any(p in NOT_SHIPPED or p.startswith('build') for p in parts[:-1]):
        return False
    return not re.search(r'_test\.(cpp|c|h)$', parts[-1])


def units(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith('.') and d != 'node_modules'
                             and not (dirpath == root and d.startswith('build')))
        for name in sorted(filenames):
            if name.endswith(SOURCE_ENDINGS):
                path = os.path.join(dirpath, name)
                yield path, os.path.relpath(path, root).replace(os.sep, '/')


def sites(code):
    """The functions a unit's code (as code_only leaves it) declares or defines at namespace
    or class scope, as (name, offset of the statement) pairs, and the names of the types it
    defines."""
    found, types, scopes, start = [], set(), [], 0
    for match in re.finditer(r'[{};]', code):
        raw = code[start:match.start()]
        statement = ' '.join(raw.split())
        offset = start + len(raw) - len(raw.lstrip())
        start = match.end()
        in_body = any(scope == 'other' for scope in scopes)
        if match.group() == '}':
            if scopes:
                scopes.pop()
            continue
        # Access labels run into the statement after them.
        statement = re.sub(r'^(?:(?:public|private|protected)\s*:\s*)+', '', statement)
        if match.group() == '{':
            head = TYPE_HEAD.match(statement)
            if head:
                types.add(head.group(1))
                scopes.append('type')
                continue
            if re.match(r'^(inline\s+)?namespace\b|^extern\s*""$', statement):
                scopes.append('namespace')
                continue
            scopes.append('other')
        if in_body or re.match(r'^(using|typedef|struct|class|enum|union|friend|static_assert|'
                               r'template\s*<[^>]*>\s*(?:struct|class))\b', statement):
            continue
        # What a base class declares for its overriders, and the overriders: the base's
        # caller reaches them, and an interface's layout needs every slot.
        if re.search(r'\b(override|final)\b|=\s*0$', statement):
            continue
        head = re.split(r'(?<=\))\s*:(?!:)', statement, maxsplit=1)[0] \
            if match.group() == '{' else statement
        name = function_name(head)
        if not name or name.isupper() or re.search(r'~\s*' + name + r'\s*\(', head):
            continue
        # `auto table = make_table();` calls the function, it declares a variable.
        before = re.sub(r'(?:\w+\s*::\s*)+$', '', head[:[m.start() for m in re.finditer(r'\b' + name + r'\s*\(', head)][-1]]).rstrip()
        if before.endswith(('=', '(', ',', '?', ':')) and not before.endswith('::') or \
                re.search(r'\breturn$', before):
            continue
        found.append((name, offset))
    return found, types


def scan(root):
    """{name: (first path, line, 'tests only' | 'nothing')} for every unreached function."""
    declared = {}          # name -> list of (rel, line, shipped)
    site_count = {}        # (name, shipped) -> sites
    use_count = {}         # (name, shipped) -> appearances
    types = set()
    for path, rel in units(root):
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        ship = shipped(rel)
        code = code_only(text)
        found, unit_types = sites(code)
        types |= unit_types
        for name, offset in found:
            line = code.count('\n', 0, offset) + 1
            declared.setdefault(name, []).append((rel, line, ship))
            site_count[(name, ship)] = site_count.get((name, ship), 0) + 1
        for word in WORD.findall(COMMENTS_AND_LITERALS.sub(' ', text)):
            key = (word, ship)
            use_count[key] = use_count.get(key, 0) + 1
    unreached = {}
    for name, places in declared.items():
        if name in types or not any(ship for _, _, ship in places):
            continue
        uses = use_count.get((name, True), 0) - site_count.get((name, True), 0)
        if uses > 0:
            continue
        tested = use_count.get((name, False), 0) - site_count.get((name, False), 0) > 0
        # A header's declaration names it best.
        rel, line, _ = min((p for p in places if p[2]),
                           key=lambda p: (not p[0].endswith(('.h', '.hpp')), p[0], p[1]))
        unreached[name] = (rel, line, 'tests only' if tested else 'nothing')
    return unreached


def read_table(path):
    rows = {}
    problems = []
    if not os.path.exists(path):
        return rows, problems
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip() if raw.lstrip().startswith('#') else raw.strip()
            if not line:
                continue
            fields = line.split(None, 2)
            if len(fields) < 3:
                problems.append(f'{path}:{number}: a row is NAME PATH REASON')
                continue
            if fields[0] in rows:
                problems.append(f'{path}:{number}: {fields[0]} is listed twice')
            rows[fields[0]] = (fields[1], fields[2], number)
    return rows, problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--table', default=None)
    parser.add_argument('--list', action='store_true')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, 'tools', 'unreached.txt')
    unreached = scan(root)
    if args.list:
        for name in sorted(unreached, key=lambda n: (unreached[n][0], unreached[n][1], n)):
            rel, _, who = unreached[name]
            print(f'{name} {rel} who uses it: {who}')
        return 0
    rows, problems = read_table(table)
    for name in sorted(unreached, key=lambda n: (unreached[n][0], unreached[n][1], n)):
        rel, line, who = unreached[name]
        if name not in rows:
            problems.append(f'{rel}:{line}: {name} has no caller in shipped code ({who}): '
                            f'give it its caller, remove it, or list it with the reason it stays')
        elif rows[name][0] != rel:
            problems.append(f'{rel}:{line}: {name} is listed under {rows[name][0]}, '
                            f'line {rows[name][2]} of the table: it moved')
    for name, (rel, _, number) in sorted(rows.items()):
        if name not in unreached:
            problems.append(f'{os.path.relpath(table, root)}:{number}: {name} ({rel}) is reached '
                            f'or gone now: drop its row')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
