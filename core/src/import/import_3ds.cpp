// 3DS files: the triangle meshes of the editor block are appended in file
// order with their coordinates as they stand (the scene is Z-up), one
// material per triangle from the file's material blocks, whose texture and
// bump maps are looked for beside the model. Lights, cameras, the keyframer,
// smoothing groups, local axes and the master scale are not read.
//
// Sections: chunk walk; materials; meshes; the decoder.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "import/mesh_bake.h"
#include "import/model_map.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_load.h"

namespace tarnwick {
namespace {

// Bytes of the file that pass between two cancellation polls in the mesh walk.
constexpr uint64_t cancel_step = 131072;
constexpr size_t max_name = 1023;

// ---------------------------------------------------------------- chunk walk

// A read position over part of the file. A read past the end returns 0,
// clears `ok` and does not move.
struct Cursor {
    const uint8_t* file = nullptr;  // start of the file, for offsets
    // Both are offsets from `file`, not from the start of the chunk. `at` never passes `end`,
    // which keeps the subtraction in `left()` from wrapping.
    size_t at = 0, end = 0;
    // Nothing in the cursor sets this back to true, so a caller can make several reads and test
    // once afterwards.
    bool ok = true;

    size_t left() const { return end - at; }
    bool take(size_t n) {
        if (left() < n) {
            ok = false;
            return false;
        }
        at += n;
        return true;
    }
    // `take` has already moved `at` when the byte is fetched, so this and the wider reads look
    // back by their own size.
    uint8_t u8() { return take(1) ? file[at - 1] : 0; }
    uint16_t u16() { return take(2) ? codecs::read_le16(file + at - 2) : 0; }
    uint32_t u32() { return take(4) ? codecs::read_le32(file + at - 4) : 0; }
    float f32() { return take(4) ? codecs::read_le_f32(file + at - 4) : 0.0f; }

    // Up to a NUL (consumed), at most 1023 characters; no NUL before the
    // end or within 1024 characters clears `ok`.
    std::string cstring() {
        std::string s;
        while (at < end) {
            const char c = char(file[at++]);
            if (c == 0) return s;
            if (s.size() == max_name) break;
            s.push_back(c);
        }
        ok = false;
        return s;
    }
};

struct Chunk {
    uint16_t id = 0;
    Cursor body;
    bool valid = false;
};

// A chunk that claims more than its parent holds is cut at the parent's end;
// one shorter than its own header is not valid and ends the parent's walk.
Chunk next_chunk(Cursor& c) {
    Chunk chunk;
    chunk.body.file = c.file;
    // A header is six bytes: a two-byte id and a four-byte length. Fewer bytes left over at the
    // end of a parent simply end its walk.
    if (c.left() < 6) return chunk;
    chunk.id = c.u16();
    const uint32_t length = c.u32();
    if (length < 6) return chunk;
    // The stored length includes the header. A length of 106 with 40 bytes left in the parent
    // gives a body of 40 bytes instead of 100.
    const size_t size = std::min<size_t>(c.left(), length - 6);
    chunk.body.at = c.at;
    chunk.body.end = c.at + size;
    // The parent moves past the whole body at once, so how much of it a visitor reads, or fails to
    // read, has no effect on where the next chunk is found.
    c.at += size;
    chunk.valid = true;
    return chunk;
}

// Calls `f` on each child chunk until it returns false or no valid chunk follows. The cursor is
// taken by value, so the caller's position stays put and the same block can be walked again, as
// `decode` does with the editor block. Every valid chunk uses up at least its six header bytes, so
// the walk ends.
template <typename F>
void each_chunk(Cursor c, F&& f) {
    while (c.ok) {
        Chunk chunk = next_chunk(c);
        if (!chunk.valid) return;
        if (!f(chunk)) return;
    }
}

// ---------------------------------------------------------------- materials

struct Ds3Material {
    std::string name;
    float r = 1, g = 1, b = 1;
    // Both are fractions, 0.5 for fifty percent, and are not yet limited to 0..1; `decode` clamps
    // what it derives from them.
    float shininess = 0, transparency = 0;
    std::string texture_map, bump_map;
};

// The colour arguments change only when a colour chunk long enough is found, so the caller's
// defaults survive a missing or short one.
bool read_color(const Cursor& body, float& r, float& g, float& b) {
    bool found = false;
    each_chunk(body, [&](Chunk& c) {
        const bool floats = c.id == 0x0010 || c.id == 0x0013;
        const bool bytes = c.id == 0x0011 || c.id == 0x0012;
        if (!floats && !bytes) return true;
        if (c.body.left() < (floats ? 12u : 3u)) return false;
        if (floats) r = c.body.f32(), g = c.body.f32(), b = c.body.f32();
        else r = c.body.u8() / 255.0f, g = c.body.u8() / 255.0f, b = c.body.u8() / 255.0f;
        found = true;
        // The gamma-corrected forms are the ones to keep.
        return c.id == 0x0010 || c.id == 0x0011;
    });
    return found;
}

bool read_percent(const Cursor& body, float& value) {
    bool found = false;
    each_chunk(body, [&](Chunk& c) {
        if (c.id == 0x0030) {
            // The whole-number form is signed and counts hundredths, so 25 becomes 0.25. The float
            // form below is taken as it stands. Whichever comes first ends the walk.
            if (c.body.left() >= 2) value = int16_t(c.body.u16()) * 0.01f, found = true;
            return false;
        }
        if (c.id == 0x0031) {
            if (c.body.left() >= 4) value = c.body.f32(), found = true;
            return false;
        }
        return true;
    });
    return found;
}

std::string read_map_name(const Cursor& body) {
    std::string name;
    each_chunk(body, [&](Chunk& c) {
        if (c.id != 0xA300) return true;
        name = c.body.cstring();
        return false;
    });
    return name;
}

Ds3Material read_material(const Cursor& body) {
    Ds3Material m;
    // The parts may come in any order, and one that is absent leaves its default. Returning true
    // after each id keeps the walk going to the end of the material block.
    each_chunk(body, [&](Chunk& c) {
        switch (c.id) {
            case 0xA000: m.name = c.body.cstring(); break;
            case 0xA020: read_color(c.body, m.r, m.g, m.b); break;
            case 0xA040: read_percent(c.body, m.shininess); break;
            case 0xA050: read_percent(c.body, m.transparency); break;
            case 0xA200: m.texture_map = read_map_name(c.body); break;
            case 0xA230: m.bump_map = read_map_name(c.body); break;
            default: break;
        }
        return true;
    });
    return m;
}

// ---------------------------------------------------------------- meshes

std::string read_tri_mesh(const Cursor& mesh, MeshBake& bake, MeshBudget& budget,
                          const std::map<std::string, uint32_t, std::less<>>& names, uint32_t default_material) {
    // The mesh is collected in these local arrays and appended to `bake` only after the last
    // check, so a refused mesh leaves nothing half written there. The returned string is the
    // error, empty on success.
    std::vector<Vec3> points;
    std::vector<Vec2> texture_vertices;
    std::vector<uint16_t> faces;  // three a face
    std::vector<uint32_t> face_materials;
    std::string error;
    each_chunk(mesh, [&](Chunk& c) {
        if (c.id == 0x4110) {
            const uint16_t n = c.body.u16();
            // The budget is asked before the array is sized, with the vertices of earlier meshes
            // added to this count and the triangles so far unchanged.
            error = budget.check_geometry(bake.positions.size() + n, bake.indices.size() / 3);
            if (!error.empty()) return false;
            if (!c.body.ok || c.body.left() < size_t(n) * 12) {
                error = "point array is shorter than its own count";
                return false;
            }
            points.resize(n);
            // Braced initialisers are evaluated from left to right, so the three reads yield x, y
            // and z in file order. Parentheses would not guarantee that.
            for (Vec3& p : points) p = Vec3{c.body.f32(), c.body.f32(), c.body.f32()};
        } else if (c.id == 0x4140) {
            const uint16_t n = c.body.u16();
            // Eight bytes a vertex, two floats. Unlike the point and face arrays, a short one
            // costs only the texture coordinates, and the mesh is still read.
            if (!c.body.ok || c.body.left() < size_t(n) * 8) {
                TW_WARN("3ds: texture vertex array is shorter than its own count; the model renders untextured");
                texture_vertices.clear();
                return true;
            }
            texture_vertices.resize(n);
            // The file's v runs up from the picture's bottom row; the scene's down from its top.
            for (Vec2& t : texture_vertices) {
                const float u = c.body.f32();
                // A v of 0.25, a quarter up from the bottom, becomes 0.75 counted from the top.
                t = Vec2{u, 1.0f - c.body.f32()};
            }
        } else if (c.id == 0x4120) {
            const uint16_t n = c.body.u16();
            error = budget.check_geometry(bake.positions.size(), bake.indices.size() / 3 + n);
            if (!error.empty()) return false;
            // A face takes eight bytes: three 16-bit vertex numbers and a 16-bit flags word.
            if (!c.body.ok || c.body.left() < size_t(n) * 8) {
                error = "face array is shorter than its own count";
                return false;
            }
            faces.resize(size_t(n) * 3);
            for (uint32_t f = 0; f < n; ++f) {
                faces[3 * f] = c.body.u16();
                faces[3 * f + 1] = c.body.u16();
                faces[3 * f + 2] = c.body.u16();
                // The flags are not used but must be read, or the next face would start two bytes
                // early.
                c.body.u16();  // edge flags
            }
            face_materials.assign(n, default_material);
            // The material groups follow the face array inside the same chunk. The walk starts
            // where the loop above left the cursor, so all `n` faces must have been read first.
            each_chunk(c.body, [&](Chunk& group) {
                if (group.id != 0x4130) return true;
                const std::string name = group.body.cstring();
                const uint16_t count = group.body.u16();
                if (!group.body.ok || group.body.left() < size_t(count) * 2) {
                    error = "a material group is shorter than its own face count";
                    return false;
                }
                auto it = names.find(name);
                // A group naming a material the file does not define falls back to the default
                // material and is not an error.
                const uint32_t material = it == names.end() ? default_material : it->second;
                for (uint16_t k = 0; k < count; ++k) {
                    const uint16_t face = group.body.u16();
                    // Face numbers beyond the array are passed over. When two groups list the same
                    // face, the later group wins.
                    if (face < n) face_materials[face] = material;
                }
                return true;
            });
            if (!error.empty()) return false;
        }
        return true;
    });
    if (!error.empty()) return error;
    // A mesh without points or without faces adds nothing and is no error; `decode` fails only if
    // no mesh at all gave triangles.
    if (points.empty() || faces.empty()) return {};
    // This waits until the walk is over because the face chunk may come before the point chunk,
    // when the number of points is not yet known.
    for (uint16_t index : faces)
        if (index >= points.size())
            return "a face references vertex " + std::to_string(index) + " of " + std::to_string(points.size());
    const size_t base = bake.positions.size();
    bake.positions.insert(bake.positions.end(), points.begin(), points.end());
    // Keeps one texture coordinate per position even if this mesh has fewer or none. The copy
    // below fills as many as exist, drops any surplus and leaves the rest at their default.
    bake.uvs.resize(bake.positions.size());
    std::copy_n(texture_vertices.begin(), std::min(points.size(), texture_vertices.size()), bake.uvs.begin() + base);
    // Face indices count within their own mesh. With 100 vertices already baked, index 2 becomes
    // 102.
    for (uint16_t index : faces) bake.indices.push_back(uint32_t(base + index));
    bake.triangle_materials.insert(bake.triangle_materials.end(), face_materials.begin(), face_materials.end());
    return {};
}

// ---------------------------------------------------------------- the decoder

class Ds3Decoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "3ds"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".3ds"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        const std::span<const uint8_t> h = probe.head;
        // The main chunk's id and length fill six bytes and the first child's id two more, so
        // eight bytes are needed before any of these reads.
        if (h.size() < 8 || codecs::read_le16(h.data()) != 0x4D4D || codecs::read_le32(h.data() + 2) < 6)
            return false;
        const uint16_t first = codecs::read_le16(h.data() + 6);
        return first == 0x0002 || first == 0x0100 || first == 0x3D3D || first == 0xB000;
    }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override;
};

Result<Scene> Ds3Decoder::decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                                 CancelCheck cancel, void* user) const {
    using R = Result<Scene>;
    if (cancel && cancel(user)) return R::failure("3ds: cancelled");
    Cursor file{bytes.data(), 0, bytes.size(), true};
    Chunk main = next_chunk(file);
    if (!main.valid || main.id != 0x4D4D) return R::failure("3ds: file does not begin with a MAIN3DS chunk");
    Cursor editor;
    bool found = false;
    each_chunk(main.body, [&](Chunk& c) {
        if (c.id != 0x3D3D) return true;
        editor = c.body;
        found = true;
        return false;
    });
    if (!found) return R::failure("3ds: file carries no 3D editor block");

    std::vector<Ds3Material> materials;
    std::map<std::string, uint32_t, std::less<>> names;
    // Materials get a walk of their own before the meshes, since a mesh may stand ahead of the
    // materials its groups name.
    each_chunk(editor, [&](Chunk& c) {
        if (c.id != 0xAFFF) return true;
        Ds3Material m = read_material(c.body);
        if (m.name.empty()) return true;
        // `emplace` keeps the first entry for a repeated name. The later material is still
        // appended below, so the stored numbers go on matching positions in `materials`.
        names.emplace(m.name, uint32_t(materials.size()));
        materials.push_back(std::move(m));
        return true;
    });
    // One past the file's own materials; the plain `Material` appended to the scene after them
    // lands at exactly this index.
    const uint32_t default_material = uint32_t(materials.size());

    MeshBake bake;
    std::string error;
    uint64_t threshold = cancel_step;
    each_chunk(editor, [&](Chunk& c) {
        const uint64_t offset = c.body.at - 6;  // where the chunk starts
        // Polls at the first chunk at or beyond the threshold, then sets the next one a full step
        // further. A chunk at 200000 polls and moves the threshold to 331072.
        if (offset >= threshold) {
            threshold = offset + cancel_step;
            if (cancel && cancel(user)) {
                error = "3ds: cancelled";
                return false;
            }
        }
        if (c.id != 0x4000) return true;
        // The object's name comes before its child chunks and is read only to step over it. If it
        // has no end, the children cannot be located and the object is skipped.
        c.body.cstring();
        if (!c.body.ok) return true;
        each_chunk(c.body, [&](Chunk& mesh) {
            if (mesh.id != 0x4100) return true;
            std::string mesh_error = read_tri_mesh(mesh.body, bake, budget, names, default_material);
            if (!mesh_error.empty()) error = "3ds: " + mesh_error;
            // An error ends this inner walk, and the same test after it ends the outer one, so the
            // first message is not overwritten by a later mesh.
            return error.empty();
        });
        return error.empty();
    });
    if (!error.empty()) return R::failure(std::move(error));
    if (bake.indices.empty()) return R::failure("3ds: file has no triangle mesh");

    Scene scene;
    scene.z_up = 1;
    scene.materials.reserve(materials.size() + 1);
    {
        // The last argument allows for two maps per material, texture and bump, up to the model
        // limit: ten materials give at most 20.
        TextureLoad load(scene, budget, budget.skip_texture_maps() ? 1u : 0u, std::string(folder), cancel, user,
                         "3ds", uint32_t(std::min<size_t>(materials.size() * 2, kModelTextureLimit)));
        for (const Ds3Material& source : materials) {
            Material m;
            m.base_color_r = source.r, m.base_color_g = source.g, m.base_color_b = source.b;
            // Transparency is turned into opacity, so 0.3 gives an alpha of about 0.7. The clamp
            // takes care of percentages outside 0..1, and the alpha mode changes only when the
            // result is below 1.
            m.base_color_a = std::clamp(1.0f - source.transparency, 0.0f, 1.0f);
            if (m.base_color_a < 1) m.alpha_mode = 2;
            // Shininess is inverted as well: 0.25 gives a roughness of 0.75.
            m.roughness_factor = std::clamp(1.0f - source.shininess, 0.0f, 1.0f);
            m.metallic_factor = 0;
            m.base_color_texture = resolve_map(load, source.texture_map, true, "map");
            m.normal_texture = resolve_map(load, source.bump_map, false, "map");
            if (!load.error().empty()) return R::failure(load.error());
            scene.materials.push_back(m);
        }
        load.move_deferred_into_scene();
    }
    // Must follow the loop over the file's materials, because triangles without a known material
    // already carry this position as their index.
    scene.materials.push_back(Material{});
    bake.move_into(scene);
    return R(std::move(scene));
}

}  // namespace

// `Ds3Decoder` is local to this file, so other code obtains it only through this function and the
// `MeshDecoder` interface.
std::unique_ptr<MeshDecoder> make_ds3_decoder() { return std::make_unique<Ds3Decoder>(); }

}  // namespace tarnwick
