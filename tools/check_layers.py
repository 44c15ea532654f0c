#!/usr/bin/env python3
"""Checks that includes inside a library point only down its layers.

Each checked library has a file `layers.txt` at its root:

    roots: include/tarnwick src     # folders whose children are the layer folders
    search: include .               # where quoted includes are looked up, after the
                                    # including file's own folder
    skip: tests fuzz                # folders (from the library root) not checked
    layers:
    base                            # lowest first, one layer a line
    image scene                     # folders on one line are siblings: neither
                                    # may include the other

A unit belongs to the longest layer folder that holds it ("engine/frame"
before "engine"). It may include its own folder, and any folder of a lower
layer. Every checked unit must be in some layer, so the table keeps up with
the tree. Includes that resolve outside the library are not checked here:
the libraries' own order is set by what each links.

Usage: check_layers.py [LIBRARY_DIR ...]   (default: every layers.txt in the tree)
Exits 1 and lists each include that points up or sideways.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_ENDINGS = ('.h', '.hpp', '.inl', '.c', '.cpp')


def read_table(path):
    table = {'roots': ['.'], 'search': ['.'], 'skip': [], 'layers': []}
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
            elif key in ('roots', 'search', 'skip'):
                table[key] = value.split()
            else:
                raise SystemExit(f'{path}: unknown key "{key}"')
    return table


class Library:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.table = read_table(os.path.join(self.root, 'layers.txt'))
        self.rank = {}
        for level, folders in enumerate(self.table['layers']):
            for folder in folders:
                if folder in self.rank:
                    raise SystemExit(f'{root}/layers.txt: "{folder}" is listed twice')
                self.rank[folder] = level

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
        for path, rel in self.units():
            source = self.folder_of(rel)
            if source is None:
                problems.append(f'{rel}: in no layer of layers.txt')
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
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
                if self.rank[target] > self.rank[source]:
                    problems.append(f'{rel}:{line}: {source} includes the higher layer {target} '
                                    f'("{match.group(1)}")')
                elif self.rank[target] == self.rank[source]:
                    problems.append(f'{rel}:{line}: {source} includes its sibling {target} '
                                    f'("{match.group(1)}")')
        return problems


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    roots = argv[1:]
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
        print(f'layers: {name}: {"ok" if not problems else f"{len(problems)} includes point up or sideways"}')
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
