// The model writers: a Scene as the bytes of a binary glTF 2.0 file (GLB) or
// of a binary FBX 7400 file, built in memory. Both are pure functions of
// their arguments (no file written, nothing logged but a texture that cannot
// be read again, no shared state), so any thread may call them; both write a
// private copy with the node transforms baked in when the scene has any.
//
// What both write: one merged mesh (GLB: one primitive per material; FBX:
// one Geometry with per-triangle materials), the materials with their PNG and
// JPEG textures embedded unchanged and textures of other formats (TGA, BMP,
// ...) decoded and embedded as PNG (FBX: phong materials, the
// metallic-roughness map split into grey roughness and metallic maps), the
// skeleton with one skin and a bind pose, and one animation per clip sampled
// at each of its frames. Names taken from the scene are written as valid
// UTF-8 (invalid sequences become U+FFFD) and cut to kWriterNameLimit bytes
// by whole characters.
//
// Refusals (in `error`, with empty bytes and zero counts):
//   "the scene has no triangles and no animation, so there is nothing to write"
//   "a triangle names a vertex the scene does not have"            (FBX)
//   "the file is larger than a 32-bit FBX record can address"      (FBX)
//   "the file would be 4 GiB or larger, more than the 32-bit lengths of a
//    GLB can describe"                                              (GLB)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct ModelWriteOptions {
    std::string generator = "Tarnwick";  // followed by one space and the version
    bool textures = true;                // embed PNG and JPEG textures
    bool skin = true;                    // write the skin (joints and weights)
    bool animations = true;              // write one animation per clip
};

struct ModelWriteResult {
    std::vector<uint8_t> bytes;  // the whole file; empty on refusal
    std::string error;           // empty on success
    uint64_t triangles = 0, materials = 0, textures = 0, joints = 0, animations = 0;
    // The textures that could not be embedded, one text each:
    // "texture 'wood.tga': its file cannot be read again".
    std::vector<std::string> textures_left_out;
};

// The longest name (bytes) either writer puts into a file: importers keep
// names in buffers of 1024 bytes with a terminator.
inline constexpr size_t kWriterNameLimit = 1023;

ModelWriteResult write_glb(const Scene& scene, const ModelWriteOptions& options);
ModelWriteResult write_fbx(const Scene& scene, const ModelWriteOptions& options);

// The encoded bytes of a texture for the writers: its own encoded bytes
// when it keeps any, else its recorded source file read again (checked
// against the size and time recorded at import) into `scratch`. Empty when
// neither can be had; a recorded file that cannot be read again logs
// "texture '{}': {}".
std::span<const uint8_t> writer_texture_bytes(const SceneTexture& texture, std::vector<uint8_t>& scratch);

// The bytes a writer embeds for a texture: its PNG or JPEG bytes as they
// are, or a picture of another format decoded and written again as PNG
// into `scratch`. Empty when there is nothing to embed; `left_out` then gets
// "texture '<name>': <why>" ("the model holds no bytes for it", "its file
// cannot be read again", "its picture does not decode (<decoder's text>)").
std::span<const uint8_t> writer_embedded_texture(const SceneTexture& texture, std::vector<uint8_t>& scratch,
                                                 std::vector<std::string>& left_out);

// "image/png" for bytes of at least 8 that begin 89 50 4E 47, "image/jpeg"
// for at least 8 that begin FF D8, else empty: the two formats both files
// embed.
std::string image_mime_type(std::span<const uint8_t> bytes);

// A name from the scene as the writers put it into a file: invalid UTF-8
// sequences become U+FFFD, then the text is cut to at most `limit` bytes
// before a character, never inside one.
std::string writer_name(std::string_view name, size_t limit = kWriterNameLimit);

}  // namespace tarnwick
