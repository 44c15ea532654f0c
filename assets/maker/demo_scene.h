// The demo scene the stand-alone viewer opens when it is given no file: a
// brass vase turned on a lathe, written as an ASCII FBX 7.4 document (one
// mesh with normals and UVs, one phong material). Lengths are centimetres,
// Y is up.
#pragma once

#include <string>

namespace tarnwick::assets {

// The whole file's text.
std::string demo_scene_fbx();

}  // namespace tarnwick::assets
