// Factories of the mesh importers that read model text and binary formats
// directly (no codec library behind them).
#pragma once

#include <memory>

#include "tarnwick/import/mesh_registry.h"

namespace tarnwick {

std::unique_ptr<MeshDecoder> make_obj_decoder();  // "obj": .obj with its .mtl libraries
std::unique_ptr<MeshDecoder> make_stl_decoder();  // "stl": .stl, binary or ASCII
// "3ds": .3ds files, every triangle mesh of the editor block in file order.
// Texts: "3ds: cancelled", "3ds: file does not begin with a MAIN3DS chunk",
// "3ds: file carries no 3D editor block", "3ds: file has no triangle mesh",
// "3ds: point array is shorter than its own count", "3ds: face array is
// shorter than its own count", "3ds: a material group is shorter than its
// own face count", "3ds: a face references vertex N of M", the budget's.
std::unique_ptr<MeshDecoder> make_ds3_decoder();
// "dae": .dae COLLADA documents, the node tree of one visual scene flattened
// into world space. Texts: "dae: cancelled", "dae: <XML reader's text>",
// "dae: root element is not COLLADA", "dae: file is UTF-16 text; only UTF-8
// documents are read", "dae: file carries no visual scene", "dae: file has no
// triangle mesh", "dae: the node hierarchy is nested too deeply" (depth 65),
// the placement cap's text, and those of the index streams and the budget.
std::unique_ptr<MeshDecoder> make_dae_decoder();
// "3mf": .3mf packages; build items and components flattened into world
// space in metres, one node per build item. Texts: "3mf: cancelled",
// "3mf: <zip reader's text>", "3mf: package contains no 3D model part",
// "3mf: <part load text>" (the XML reader's, "the model part's root element
// is not <model>", "the model part declares no resources", "the package's
// model parts are too large", the budget's), "3mf: the component tree is
// nested too deeply", "3mf: a triangle references vertex N of M", the
// placement cap's text, and the no-geometry texts.
std::unique_ptr<MeshDecoder> make_mf3_decoder();
// "amf": .amf, plain XML or zipped; constellations flattened into metres.
// Texts: "amf: cancelled", "amf: <zip reader's or budget's text>", "amf:
// archive holds no .amf part", "amf: <XML reader's text>", "amf: root element
// is not <amf>", "amf: file declares no <object>", "amf: a triangle
// references vertex N of M", "amf: the constellation tree is nested too
// deeply" (depth 17), the placement cap's text, "amf: file has no triangle
// mesh", the budget's and the texture load's texts.
std::unique_ptr<MeshDecoder> make_amf_decoder();
// "vrml": .wrl and .vrml VRML97 text, the Shapes of the node graph and of
// its Inline files beside the model baked into world space (Y-up). Texts:
// "vrml: this is VRML 1.0, ...", "vrml: <parser's text>" ("the node graph is
// nested too deeply", "the file declares more nodes than any real model
// has", "a field lists more values than any real model has", "cancelled"),
// "vrml: a face lists more corners than any real face has", the placement
// cap's text, "vrml: the file's geometry produced no triangle", "vrml: file
// has no triangle mesh - ...", the budget's and the texture load's texts.
std::unique_ptr<MeshDecoder> make_vrml_decoder();
std::unique_ptr<MeshDecoder> make_fbx_decoder();  // "fbx": .fbx, binary 7.x or ASCII
// "bvh": .bvh motion capture, a skeleton with one clip and no geometry. Texts:
// "bvh: cancelled", "bvh: motion block has no frames", "bvh: <parse error>".
std::unique_ptr<MeshDecoder> make_bvh_decoder();
// "usd": .usd, .usda, .usdc, .usdz; the layers and images a model names are
// read from its package, or beside it through the checked model references.
std::unique_ptr<MeshDecoder> make_usd_decoder();
// "abc": .abc Alembic archives in the Ogawa container.
std::unique_ptr<MeshDecoder> make_abc_decoder();

// The binary STL test: at least 84 bytes of head, a total of at least 134,
// a facet count of 1 to the viewer's triangle cap, and a total size between
// 84 + 50 n and 49 bytes more.
bool looks_like_binary_stl(std::span<const uint8_t> head, uint64_t total_size);

}  // namespace tarnwick
