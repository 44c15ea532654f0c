#!/usr/bin/env python3
"""Writes the generated models of the thumbnail race (model_race.sh); not
part of the product.

    make_race_models.py stl OUT.stl TRIANGLES
        a binary STL of a rippled height grid of TRIANGLES triangles (an
        even count; two per quad, the grid as square as the count allows)
    make_race_models.py tiles OUT.glb NODES TRIANGLES_PER_NODE
        a GLB of NODES nodes in a square layout, each with a mesh of its own
        (a rippled grid of TRIANGLES_PER_NODE triangles, positions and 32-bit
        indices)
    make_race_models.py dae OUT.dae TRIANGLES
    make_race_models.py 3mf OUT.3mf TRIANGLES
        the STL's grid as one COLLADA triangles primitive, or as one object
        of a 3MF package
"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_grid_glb import grid  # noqa: E402


def grid_shape(triangles):
    """Columns and rows of a grid of exactly triangles // 2 quads, as square
    as that count allows."""
    quads = max(1, triangles // 2)
    rows = max(r for r in range(1, math.isqrt(quads) + 1) if quads % r == 0)
    return quads // rows, rows


def write_stl(path, triangles):
    columns, rows = grid_shape(triangles)
    positions, indices, _, _ = grid(columns, rows)
    corners = struct.unpack(f"<{len(indices) // 4}I", indices)
    points = struct.unpack(f"<{len(positions) // 4}f", positions)
    count = len(corners) // 3
    with open(path, "wb") as out:
        out.write(b"make_race_models.py".ljust(80, b"\0"))
        out.write(struct.pack("<I", count))
        record = struct.Struct("<12fH")
        chunk = bytearray()
        for t in range(count):
            vertices = []
            for k in range(3):
                v = corners[3 * t + k] * 3
                vertices.extend(points[v:v + 3])
            chunk += record.pack(0.0, 0.0, 0.0, *vertices, 0)
            if len(chunk) > 1 << 20:
                out.write(chunk)
                chunk = bytearray()
        out.write(chunk)
    print(f"{path}: {count} triangles")


def write_tiles(path, nodes, per_node):
    columns, rows = grid_shape(per_node)
    positions, indices, lo, hi = grid(columns, rows)
    side = max(1, math.ceil(math.sqrt(nodes)))
    vertex_count = (columns + 1) * (rows + 1)
    index_count = columns * rows * 6
    document = {
        "asset": {"version": "2.0", "generator": "make_race_models.py"},
        "scene": 0,
        "scenes": [{"nodes": list(range(nodes))}],
        "nodes": [],
        "meshes": [],
        "buffers": [{"byteLength": 0}],
        "bufferViews": [],
        "accessors": [],
    }
    binary = bytearray()
    for n in range(nodes):
        # Each node's mesh has its own buffer views and accessors, as an
        # exporter writes separate objects.
        view = len(document["bufferViews"])
        document["bufferViews"].append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(positions),
                                        "target": 34962})
        binary += positions
        document["bufferViews"].append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(indices),
                                        "target": 34963})
        binary += indices
        accessor = len(document["accessors"])
        document["accessors"].append({"bufferView": view, "componentType": 5126, "count": vertex_count,
                                      "type": "VEC3", "min": lo, "max": hi})
        document["accessors"].append({"bufferView": view + 1, "componentType": 5125, "count": index_count,
                                      "type": "SCALAR"})
        document["meshes"].append({"primitives": [{"attributes": {"POSITION": accessor}, "indices": accessor + 1}]})
        x, z = n % side, n // side
        document["nodes"].append({"mesh": n, "name": f"tile_{n}",
                                  "translation": [2.1 * (x - side / 2), 0.0, 1.7 * (z - side / 2)]})
    document["buffers"][0]["byteLength"] = len(binary)
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    binary += b"\0" * (-len(binary) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    with open(path, "wb") as out:
        out.write(struct.pack("<4sII", b"glTF", 2, total))
        out.write(struct.pack("<I4s", len(text), b"JSON") + text)
        out.write(struct.pack("<I4s", len(binary), b"BIN\0") + binary)
    print(f"{path}: {nodes} nodes, {nodes * columns * rows * 2} triangles")


def grid_lists(triangles):
    columns, rows = grid_shape(triangles)
    positions, indices, _, _ = grid(columns, rows)
    points = struct.unpack(f"<{len(positions) // 4}f", positions)
    corners = struct.unpack(f"<{len(indices) // 4}I", indices)
    return points, corners


def write_dae(path, triangles):
    """One triangles primitive over the grid, positions only."""
    points, corners = grid_lists(triangles)
    with open(path, "w") as out:
        out.write('<?xml version="1.0"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" '
                  'version="1.4.1"><library_geometries><geometry id="g"><mesh><source id="p">'
                  f'<float_array id="pa" count="{len(points)}">')
        out.write(" ".join(f"{v:g}" for v in points))
        out.write(f'</float_array><technique_common><accessor source="#pa" count="{len(points) // 3}" stride="3"/>'
                  '</technique_common></source><vertices id="v"><input semantic="POSITION" source="#p"/></vertices>'
                  f'<triangles count="{len(corners) // 3}"><input semantic="VERTEX" source="#v" offset="0"/><p>')
        out.write(" ".join(map(str, corners)))
        out.write('</p></triangles></mesh></geometry></library_geometries><library_visual_scenes>'
                  '<visual_scene id="s"><node><instance_geometry url="#g"/></node></visual_scene>'
                  '</library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>\n')
    print(f"{path}: {len(corners) // 3} triangles")


def write_3mf(path, triangles):
    """One object of the grid, one build item, in a deflated package."""
    import zipfile
    points, corners = grid_lists(triangles)
    body = ['<?xml version="1.0"?><model unit="millimeter" '
            'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><object id="1" type="model">'
            '<mesh><vertices>']
    body += [f'<vertex x="{points[i]:g}" y="{points[i + 1]:g}" z="{points[i + 2]:g}"/>'
             for i in range(0, len(points), 3)]
    body.append("</vertices><triangles>")
    body += [f'<triangle v1="{corners[i]}" v2="{corners[i + 1]}" v3="{corners[i + 2]}"/>'
             for i in range(0, len(corners), 3)]
    body.append('</triangles></mesh></object></resources><build><item objectid="1"/></build></model>')
    rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Target="/3D/3dmodel.model" Id="rel0" '
            'Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("_rels/.rels", rels)
        z.writestr("3D/3dmodel.model", "".join(body))
    print(f"{path}: {len(corners) // 3} triangles")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "stl":
        write_stl(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "dae":
        write_dae(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "3mf":
        write_3mf(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "tiles":
        write_tiles(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
