#!/usr/bin/env python3
"""Writes the small model and environment inputs that `tarnwick_probe
--dump-wire --fixtures` turns into render requests:

  testdata/meshes/asym_tetra.obj              a tetrahedron with no symmetry
  testdata/meshes/mirror_sphere.gltf          a UV sphere, one material
  testdata/scenes/lights256/lights256.gltf    a night street: 252 lamps and a sun below the horizon
  testdata/scenes/atlas/atlas.gltf            a night yard: 7 shadow-casting lamps and a set sun
  assets/environments/studio_small_09_4k.hdr  a small studio environment (flat Radiance scanlines)

Every file is made from numbers in this script alone; run it from the
repository root. The outputs are committed, so this runs only when they
change.
"""
import base64
import json
import math
import os
import struct
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, (bytes, bytearray)) else "w"
    with open(path, mode, **({} if mode == "wb" else {"newline": "\n"})) as f:
        f.write(data)


def asym_tetra():
    # Four corners at unequal distances, each face wound outwards.
    v = [(0.0, 0.0, 0.0), (1.3, 0.0, 0.1), (0.35, 0.95, -0.2), (0.25, 0.3, 0.8)]
    faces = [(1, 3, 2), (1, 2, 4), (1, 4, 3), (2, 3, 4)]
    lines = ["# a tetrahedron with no symmetry: every edge has its own length"]
    lines += ["v %.4f %.4f %.4f" % p for p in v]
    lines += ["f %d %d %d" % f for f in faces]
    return "\n".join(lines) + "\n"


class Buffer:
    """One glTF buffer with its views and accessors, embedded as a data URI."""

    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def add(self, fmt, rows, kind, component, target, minmax=False):
        while len(self.data) % 4:
            self.data.append(0)
        start = len(self.data)
        for row in rows:
            self.data += struct.pack("<" + fmt, *row) if isinstance(row, tuple) else struct.pack("<" + fmt, row)
        self.views.append({"buffer": 0, "byteOffset": start, "byteLength": len(self.data) - start, "target": target})
        acc = {"bufferView": len(self.views) - 1, "componentType": component, "count": len(rows), "type": kind}
        if minmax:
            acc["min"] = [min(r[i] for r in rows) for i in range(3)]
            acc["max"] = [max(r[i] for r in rows) for i in range(3)]
        self.accessors.append(acc)
        return len(self.accessors) - 1

    def mesh(self, positions, normals, uvs, indices):
        p = self.add("3f", positions, "VEC3", 5126, 34962, minmax=True)
        n = self.add("3f", normals, "VEC3", 5126, 34962)
        attributes = {"POSITION": p, "NORMAL": n}
        if uvs is not None:
            attributes["TEXCOORD_0"] = self.add("2f", uvs, "VEC2", 5126, 34962)
        i = self.add("H" if len(positions) < 65536 else "I", indices, "SCALAR",
                     5123 if len(positions) < 65536 else 5125, 34963)
        return attributes, i

    def gltf_parts(self):
        return ([{"byteLength": len(self.data),
                  "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(self.data)).decode()}],
                self.views, self.accessors)


def sphere(segments=32, rings=16, radius=1.0):
    positions, normals, uvs, indices = [], [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), -math.sin(theta) * math.sin(phi))
            positions.append(tuple(round(radius * c, 6) for c in n))
            normals.append(tuple(round(c, 6) for c in n))
            uvs.append((s / segments, r / rings))
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            if r != 0:
                indices += [a, b, a + 1]
            if r != rings - 1:
                indices += [a + 1, b, b + 1]
    return positions, normals, uvs, indices


def box(x0, y0, z0, x1, y1, z1):
    faces = [  # origin, u, v, normal
        ((x0, y0, z1), (x1 - x0, 0, 0), (0, y1 - y0, 0), (0, 0, 1)),
        ((x1, y0, z0), (x0 - x1, 0, 0), (0, y1 - y0, 0), (0, 0, -1)),
        ((x1, y0, z1), (0, 0, z0 - z1), (0, y1 - y0, 0), (1, 0, 0)),
        ((x0, y0, z0), (0, 0, z1 - z0), (0, y1 - y0, 0), (-1, 0, 0)),
        ((x0, y1, z1), (x1 - x0, 0, 0), (0, 0, z0 - z1), (0, 1, 0)),
        ((x0, y0, z0), (x1 - x0, 0, 0), (0, 0, z1 - z0), (0, -1, 0)),
    ]
    positions, normals, indices = [], [], []
    for o, u, v, n in faces:
        b = len(positions)
        for du, dv in ((0, 0), (1, 0), (1, 1), (0, 1)):
            positions.append(tuple(round(o[i] + du * u[i] + dv * v[i], 6) for i in range(3)))
            normals.append(n)
        indices += [b, b + 1, b + 2, b, b + 2, b + 3]
    return positions, normals, indices


def merged(parts):
    positions, normals, indices = [], [], []
    for p, n, i in parts:
        base = len(positions)
        positions += p
        normals += n
        indices += [base + k for k in i]
    return positions, normals, indices


def document(buffer, meshes, materials, nodes, lights):
    buffers, views, accessors = buffer.gltf_parts()
    doc = {
        "asset": {"version": "2.0", "generator": "tools/make-fixture-inputs.py"},
        "scene": 0,
        "scenes": [{"nodes": list(range(len(nodes)))}],
        "nodes": nodes,
        "meshes": meshes,
        "materials": materials,
        "buffers": buffers,
        "bufferViews": views,
        "accessors": accessors,
    }
    if lights:
        doc["extensionsUsed"] = ["KHR_lights_punctual"]
        doc["extensions"] = {"KHR_lights_punctual": {"lights": lights}}
    return json.dumps(doc, indent=1, sort_keys=True) + "\n"


def material(name, rgb, roughness):
    return {"name": name, "pbrMetallicRoughness": {"baseColorFactor": list(rgb) + [1.0], "metallicFactor": 0.0,
                                                     "roughnessFactor": roughness}}


def mirror_sphere():
    buf = Buffer()
    p, n, uv, i = sphere()
    attributes, idx = buf.mesh(p, n, uv, i)
    meshes = [{"name": "sphere", "primitives": [{"attributes": attributes, "indices": idx, "material": 0}]}]
    return document(buf, meshes, [material("chrome", (0.9, 0.9, 0.9), 0.05)], [{"name": "sphere", "mesh": 0}], [])


# A directional light shines along its node's -Z; turning the node by +90
# degrees about X points it along +Y: the sun is below the horizon.
SET_SUN = {"name": "set sun", "rotation": [math.sin(math.pi / 4), 0.0, 0.0, math.cos(math.pi / 4)],
           "extensions": {"KHR_lights_punctual": {"light": 0}}}


def night_scene(ground, blocks, lamps):
    buf = Buffer()
    parts = [box(-ground, -0.1, -ground, ground, 0.0, ground)] + [box(*b) for b in blocks]
    p, n, i = merged(parts)
    attributes, idx = buf.mesh(p, n, None, i)
    meshes = [{"name": "ground and blocks", "primitives": [{"attributes": attributes, "indices": idx, "material": 0}]}]
    lights = [{"name": "set sun", "type": "directional", "color": [0.6, 0.65, 0.8], "intensity": 0.5}]
    nodes = [{"name": "ground and blocks", "mesh": 0}, dict(SET_SUN)]
    for k, (kind, position, colour, intensity) in enumerate(lamps):
        light = {"name": "lamp %d" % k, "type": kind, "color": list(colour), "intensity": intensity, "range": 4.0}
        node = {"name": "lamp %d" % k, "translation": list(position), "extensions": {"KHR_lights_punctual": {"light": k + 1}}}
        if kind == "spot":
            light["spot"] = {"innerConeAngle": 0.35, "outerConeAngle": 0.6}
            node["rotation"] = [-math.sin(math.pi / 4), 0.0, 0.0, math.cos(math.pi / 4)]  # -Z turned to -Y
        lights.append(light)
        nodes.append(node)
    return document(buf, meshes, [material("asphalt", (0.35, 0.35, 0.38), 0.8)], nodes, lights)


def hue(t):
    return tuple(round(0.55 + 0.45 * math.cos(2 * math.pi * (t + k / 3)), 4) for k in range(3))


def lights256():
    lamps = []
    for row in range(14):
        for col in range(18):
            x = -8.5 + col
            z = -6.5 + row
            lamps.append(("point", (x, 0.6, z), hue((row * 18 + col) / 252), 300.0))
    blocks = [(-7 + 4 * (k % 4), 0, -5 + 4 * (k // 4), -6 + 4 * (k % 4), 1.2, -4 + 4 * (k // 4)) for k in range(12)]
    return night_scene(10, blocks, lamps)


def atlas():
    lamps = [("spot", (-3 + 1.5 * k, 2.5, -1 + (k % 2) * 2), hue(k / 7), 4000.0) for k in range(5)]
    lamps += [("point", (-2, 1.2, 2.5), (1.0, 0.8, 0.6), 800.0), ("point", (2.5, 1.0, -2.5), (0.6, 0.8, 1.0), 800.0)]
    blocks = [(-2.5, 0, -0.5, -1.5, 1.5, 0.5), (0.0, 0, -1.2, 0.8, 0.9, -0.4), (1.5, 0, 0.6, 2.6, 2.0, 1.4)]
    return night_scene(5, blocks, lamps)


def rgbe(r, g, b):
    v = max(r, g, b)
    if v < 1e-32:
        return bytes((0, 0, 0, 0))
    m, e = math.frexp(v)
    scale = m * 256.0 / v
    return bytes((min(255, int(r * scale)), min(255, int(g * scale)), min(255, int(b * scale)), e + 128))


def studio(width=256, height=128):
    """A grey room lit by two soft boxes and a warm strip, brighter overhead."""
    boxes = [(0.18, 0.30, 0.10, 0.18, 24.0, (1.0, 0.98, 0.95)),  # centre u, centre v, half width, half height
             (0.62, 0.35, 0.08, 0.14, 16.0, (0.95, 0.97, 1.0)),
             (0.40, 0.12, 0.22, 0.03, 8.0, (1.0, 0.85, 0.65))]
    rows = [b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width)]
    for j in range(height):
        v = (j + 0.5) / height
        row = bytearray()
        for i in range(width):
            u = (i + 0.5) / width
            base = 0.45 * (1.0 - v) + 0.08  # walls fade to a dark floor
            c = [base * 0.92, base * 0.9, base * 0.88]
            for cu, cv, hw, hh, power, colour in boxes:
                du = min(abs(u - cu), 1 - abs(u - cu)) / hw
                dv = abs(v - cv) / hh
                edge = max(du, dv)
                if edge < 1.3:
                    w = power * (1.0 if edge < 1.0 else (1.3 - edge) / 0.3)
                    c = [c[k] + w * colour[k] for k in range(3)]
            row += rgbe(*c)
        rows.append(bytes(row))
    return b"".join(rows)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    write(os.path.join(root, "testdata/meshes/asym_tetra.obj"), asym_tetra())
    write(os.path.join(root, "testdata/meshes/mirror_sphere.gltf"), mirror_sphere())
    write(os.path.join(root, "testdata/scenes/lights256/lights256.gltf"), lights256())
    write(os.path.join(root, "testdata/scenes/atlas/atlas.gltf"), atlas())
    write(os.path.join(root, "assets/environments/studio_small_09_4k.hdr"), studio())


if __name__ == "__main__":
    main()
