#!/usr/bin/env python3
"""Checks that each block of #include lines is sorted.

A block is a run of #include lines with nothing between them (a blank line,
a comment line or a preprocessor condition ends it), so the blocks a file
keeps apart (its own header, the standard library, the project) stay apart
and only their lines are ordered: <...> before "...", then by the path as
written, byte by byte. A few Windows headers that others need before them
(winsock2.h, ws2tcpip.h, windows.h, initguid.h) keep that order at the head
of their block.

Usage: check_includes.py [--fix] [FOLDER ...]   (default: the whole tree)
Lists each block out of order and exits 1; with --fix, sorts them instead.
"""
import os
import re
import sys

SOURCE_ENDINGS = ('.h', '.hpp', '.inl', '.c', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]\s*$')
LEADING = ['winsock2.h', 'ws2tcpip.h', 'windows.h', 'initguid.h']
SKIPPED = {'build', 'testdata', 'node_modules'}


def is_include(line):
    return INCLUDE.match(line) is not None


def order_key(line):
    kind, path = INCLUDE.match(line).groups()
    lead = path.lower()
    return (0, LEADING.index(lead), '') if lead in LEADING else (1, int(kind == '"'), path)


def blocks(lines):
    """(start, end) of each run of two or more include lines."""
    i = 0
    while i < len(lines):
        if not is_include(lines[i]):
            i += 1
            continue
        j = i
        while j < len(lines) and is_include(lines[j]):
            j += 1
        if j - i > 1:
            yield i, j
        i = j


def check_file(path, fix):
    with open(path, encoding='utf-8', errors='surrogateescape', newline='') as f:
        text = f.read()
    lines = text.split('\n')
    problems = []
    for start, end in blocks(lines):
        want = sorted(lines[start:end], key=order_key)
        if want != lines[start:end]:
            problems.append(start + 1)
            lines[start:end] = want
    if problems and fix:
        with open(path, 'w', encoding='utf-8', errors='surrogateescape', newline='') as f:
            f.write('\n'.join(lines))
    return problems


def sources(roots):
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith('.') and d not in SKIPPED)
            for name in sorted(filenames):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.join(dirpath, name)


def main(argv):
    fix = '--fix' in argv[1:]
    roots = [a for a in argv[1:] if a != '--fix']
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    roots = roots or [here]
    files = unsorted = 0
    for path in sources(roots):
        files += 1
        problems = check_file(path, fix)
        if problems:
            unsorted += 1
            if not fix:
                for line in problems:
                    print(f'{os.path.relpath(path, here)}:{line}: this block of includes is not sorted')
    verb = 'sorted' if fix else 'with a block out of order'
    print(f'includes: {unsorted} of {files} files {verb}')
    return 1 if unsorted and not fix else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
