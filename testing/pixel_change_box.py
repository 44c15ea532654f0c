#!/usr/bin/env python3
"""pixel_change_box.py A.png B.png: where two pictures of one size differ.

Prints "same", "missing" when a picture cannot be read, "size" when their
sizes differ, or "x0 y0 x1 y1", the box
(inclusive) of the pixels whose RGBA bytes differ. The tests of the hosts'
thumbnails use it to tell where a setting changed a tile.
"""
import os
import subprocess
import sys


def rgba(path):
    if not os.path.isfile(path):
        print('missing')
        sys.exit()
    size = subprocess.run(['convert-im6.q16', path, '-format', '%w %h', 'info:'], check=True,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run(['convert-im6.q16', path, '-depth', '8', 'rgba:-'], check=True,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), data


def main():
    (wa, ha, a), (wb, hb, b) = rgba(sys.argv[1]), rgba(sys.argv[2])
    if (wa, ha) != (wb, hb):
        print('size')
        return
    x0 = y0 = None
    x1 = y1 = -1
    for i in range(0, len(a), 4):
        if a[i:i + 4] != b[i:i + 4]:
            x, y = i // 4 % wa, i // 4 // wa
            x0 = x if x0 is None else min(x0, x)
            y0 = y if y0 is None else min(y0, y)
            x1, y1 = max(x1, x), max(y1, y)
    print('same' if x0 is None else f'{x0} {y0} {x1} {y1}')


main()
