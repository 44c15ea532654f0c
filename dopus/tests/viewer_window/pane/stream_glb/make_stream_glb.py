#!/usr/bin/env python3
"""Makes the texture-streaming test model: draco's CesiumMilkTruck and
Lantern samples (their glTF folders) in one GLB, the truck at x = -50 and
the lantern, scaled by 0.2, at x = +50, every picture scaled to 4096 a side
by ImageMagick and embedded as JPEG. Animations are left out.

    make_stream_glb.py DRACO_TESTDATA OUT.glb
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

TEXTURE_KEYS = ("baseColorTexture", "metallicRoughnessTexture", "normalTexture", "occlusionTexture",
                "emissiveTexture")


def align(data, n=4, pad=b"\0"):
    return data + pad * ((-len(data)) % n)


def scaled_picture(path, work):
    out = os.path.join(work, os.path.basename(path) + ".jpg")
    subprocess.run(["convert-im6.q16", path, "-resize", "4096x4096!", "-quality", "90", out], check=True)
    with open(out, "rb") as f:
        return f.read()


def main(source, out_path):
    models = [("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf", [-50, 0, 0], 1.0),
              ("Lantern/glTF/Lantern.gltf", [50, 0, 0], 0.2)]
    gltf = {"asset": {"version": "2.0", "generator": "tarnwick stream test"}, "scene": 0,
            "scenes": [{"nodes": []}]}
    for key in ("nodes", "meshes", "accessors", "bufferViews", "materials", "textures", "images", "samplers"):
        gltf[key] = []
    binary = b""
    with tempfile.TemporaryDirectory() as work:
        for relative, place, scale in models:
            path = os.path.join(source, relative)
            folder = os.path.dirname(path)
            with open(path) as f:
                m = json.load(f)
            with open(os.path.join(folder, m["buffers"][0]["uri"]), "rb") as f:
                data = f.read()
            base = {k: len(gltf[k]) for k in gltf if isinstance(gltf[k], list)}
            binary = align(binary)
            shift = len(binary)
            binary += data
            for view in m["bufferViews"]:
                view = dict(view, buffer=0, byteOffset=view.get("byteOffset", 0) + shift)
                gltf["bufferViews"].append(view)
            for accessor in m["accessors"]:
                gltf["accessors"].append(dict(accessor, bufferView=accessor["bufferView"] + base["bufferViews"]))
            for picture in m["images"]:
                bytes_ = scaled_picture(os.path.join(folder, picture["uri"]), work)
                binary = align(binary)
                gltf["bufferViews"].append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(bytes_)})
                binary += bytes_
                gltf["images"].append({"bufferView": len(gltf["bufferViews"]) - 1, "mimeType": "image/jpeg"})
            gltf["samplers"] += m.get("samplers", [])
            for texture in m["textures"]:
                t = dict(texture, source=texture["source"] + base["images"])
                if "sampler" in t:
                    t["sampler"] = t["sampler"] + base["samplers"]
                gltf["textures"].append(t)
            for material in m["materials"]:
                material = json.loads(json.dumps(material))
                holders = [material, material.get("pbrMetallicRoughness", {})]
                for holder in holders:
                    for key in TEXTURE_KEYS:
                        if key in holder:
                            holder[key]["index"] += base["textures"]
                gltf["materials"].append(material)
            for mesh in m["meshes"]:
                mesh = json.loads(json.dumps(mesh))
                for primitive in mesh["primitives"]:
                    primitive["attributes"] = {k: v + base["accessors"] for k, v in primitive["attributes"].items()}
                    if "indices" in primitive:
                        primitive["indices"] += base["accessors"]
                    if "material" in primitive:
                        primitive["material"] += base["materials"]
                gltf["meshes"].append(mesh)
            for node in m["nodes"]:
                node = json.loads(json.dumps(node))
                if "mesh" in node:
                    node["mesh"] += base["meshes"]
                if "children" in node:
                    node["children"] = [c + base["nodes"] for c in node["children"]]
                gltf["nodes"].append(node)
            roots = [n + base["nodes"] for n in m["scenes"][m.get("scene", 0)]["nodes"]]
            gltf["nodes"].append({"name": os.path.basename(os.path.dirname(folder)), "children": roots,
                                  "translation": place, "scale": [scale] * 3})
            gltf["scenes"][0]["nodes"].append(len(gltf["nodes"]) - 1)
    if not gltf["samplers"]:
        del gltf["samplers"]
    binary = align(binary)
    gltf["buffers"] = [{"byteLength": len(binary)}]
    text = align(json.dumps(gltf, separators=(",", ":")).encode(), pad=b" ")
    total = 12 + 8 + len(text) + 8 + len(binary)
    with open(out_path + ".part", "wb") as f:
        f.write(struct.pack("<III", 0x46546C67, 2, total))
        f.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
        f.write(struct.pack("<II", len(binary), 0x004E4942) + binary)
    os.replace(out_path + ".part", out_path)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
