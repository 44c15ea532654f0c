#!/usr/bin/env python3
"""Writes a binary glTF (GLB) of one mesh: a rippled height grid of COLUMNS x
ROWS quads, two triangles each (250 x 200 gives 100,000 triangles), with
positions and 32-bit indices and no normals, as input for the probe's timing
runs. Run by first_pane_timing.sh; not part of the product.

    make_grid_glb.py OUT.glb [COLUMNS ROWS]
"""
import json
import math
import struct
import sys


def grid(columns, rows):
    positions = bytearray()
    lo = [math.inf] * 3
    hi = [-math.inf] * 3
    for j in range(rows + 1):
        for i in range(columns + 1):
            x = i / columns * 2.0 - 1.0
            z = j / rows * 1.6 - 0.8
            y = 0.08 * math.sin(x * 9.0) * math.cos(z * 7.0) + 0.15 * math.exp(-4.0 * (x * x + z * z))
            for axis, value in enumerate((x, y, z)):
                lo[axis] = min(lo[axis], value)
                hi[axis] = max(hi[axis], value)
            positions += struct.pack("<3f", x, y, z)
    indices = bytearray()
    stride = columns + 1
    for j in range(rows):
        for i in range(columns):
            a = j * stride + i
            b, c, d = a + 1, a + stride, a + stride + 1
            indices += struct.pack("<6I", a, c, b, b, c, d)
    return positions, indices, lo, hi


def main():
    if len(sys.argv) not in (2, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    columns, rows = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (250, 200)
    positions, indices, lo, hi = grid(columns, rows)
    vertex_count = (columns + 1) * (rows + 1)
    document = {
        "asset": {"version": "2.0", "generator": "make_grid_glb.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(positions) + len(indices)}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(positions), "target": 34962},
            {"buffer": 0, "byteOffset": len(positions), "byteLength": len(indices), "target": 34963},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": vertex_count, "type": "VEC3", "min": lo, "max": hi},
            {"bufferView": 1, "componentType": 5125, "count": columns * rows * 6, "type": "SCALAR"},
        ],
    }
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    binary = bytes(positions + indices)
    binary += b"\0" * (-len(binary) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    with open(sys.argv[1], "wb") as out:
        out.write(struct.pack("<4sII", b"glTF", 2, total))
        out.write(struct.pack("<I4s", len(text), b"JSON") + text)
        out.write(struct.pack("<I4s", len(binary), b"BIN\0") + binary)
    print(f"{sys.argv[1]}: {columns * rows * 2} triangles, {vertex_count} vertices")
    return 0


if __name__ == "__main__":
    sys.exit(main())
