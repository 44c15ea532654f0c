// The PLY model importer: vertices with positions, normals, colours and
// texture coordinates, polygon faces cut into fans, and the one texture a
// header comment may name. A PLY that carries Gaussian splats goes to the
// codec library's splat reader.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include "import/ply_reader.h"
#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_load.h"

namespace tarnwick {
namespace {

constexpr uint64_t cancel_stride = 131072;
constexpr double max_list_length = 89478487;

// Names from the file are shown as printable excerpts.
std::string shown(std::string_view name) { return printable_prefix(name); }

struct VertexSlots {
    int x = -1, y = -1, z = -1, nx = -1, ny = -1, nz = -1, u = -1, v = -1, r = -1, g = -1, b = -1, a = -1;
};

VertexSlots assign_slots(const PlyElement& e) {
    VertexSlots s;
    auto take = [](int& slot, int index, std::string_view name, std::initializer_list<std::string_view> names) {
        if (slot >= 0) return;
        for (std::string_view n : names)
            if (name == n) slot = index;
    };
    for (size_t i = 0; i < e.properties.size(); ++i) {
        const PlyProperty& p = e.properties[i];
        if (p.is_list) continue;
        const int k = int(i);
        take(s.x, k, p.name, {"x"});
        take(s.y, k, p.name, {"y"});
        take(s.z, k, p.name, {"z"});
        take(s.nx, k, p.name, {"nx"});
        take(s.ny, k, p.name, {"ny"});
        take(s.nz, k, p.name, {"nz"});
        take(s.u, k, p.name, {"u", "s", "texture_u", "texture_s"});
        take(s.v, k, p.name, {"v", "t", "texture_v", "texture_t"});
        take(s.r, k, p.name, {"red", "r", "diffuse_red"});
        take(s.g, k, p.name, {"green", "g", "diffuse_green"});
        take(s.b, k, p.name, {"blue", "b", "diffuse_blue"});
        take(s.a, k, p.name, {"alpha", "a", "diffuse_alpha"});
    }
    return s;
}

// The fewest bytes one row of the element takes in the body: its scalars'
// widths plus a count for each list (binary), or one character and a blank
// per value (ASCII).
uint64_t min_row_bytes(const PlyElement& e, PlyFormat format) {
    uint64_t n = 0;
    for (const PlyProperty& p : e.properties)
        n += format == PlyFormat::Ascii ? 2 : ply_type_width(p.is_list ? p.count_type : p.value_type);
    return n;
}

Result<Scene> fail(std::string text) { return Result<Scene>::failure(std::move(text)); }

int32_t attach_ply_texture(TextureLoad& load, const std::string& name) {
    if (name.empty() || !load.error().empty() || load.side_cap() == 1) return -1;
    const std::string name_shown = shown(name);
    auto reader = [&name_shown](TextureLoad& l, std::string_view reference, std::vector<uint8_t>& bytes,
                                SceneTexture* record) {
        const ResolvedTexture& file = l.resolve(normalise_reference_path(reference));
        if (!file.resolved.path.empty() && l.check_image_size(file, reference, bytes, record) && !bytes.empty())
            return true;
        if (l.error().empty())
            TW_WARN("ply: texture '{}' is not beside the model; the model renders untextured", name_shown);
        return false;
    };
    return texture_from_reference(load, name, true, reader);
}

struct CornerKey {
    uint32_t vertex;
    uint64_t uv_bits;
    bool operator<(const CornerKey& o) const { return std::tie(vertex, uv_bits) < std::tie(o.vertex, o.uv_bits); }
};

Result<Scene> decode_ply(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) {
    if (cancel && cancel(user)) return fail("ply: cancelled");
    if (ts_is_splat_ply(bytes.data(), int64_t(bytes.size())))
        return decode_splat_ply(bytes, budget, cancel, user);
    PlyHeader header;
    std::string error;
    if (!parse_ply_header(bytes.data(), bytes.size(), header, error)) return fail("ply: " + error);
    const uint64_t body_offset = header.body_offset < bytes.size() ? header.body_offset : bytes.size();
    PlyReader reader(bytes.data() + body_offset, size_t(bytes.size() - body_offset), header.format);
    uint64_t mark = cancel_stride;
    const uint64_t triangle_cap =
        budget.viewer_mode() ? MeshBudget::kViewerTriangleCap : MeshBudget::kBackgroundTriangleCap;

    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<Vec4> colours;
    std::vector<uint32_t> indices;
    // Corner mode: scene vertices made per (vertex, u, v).
    bool corner_mode = false;
    std::map<CornerKey, uint32_t> corners;
    std::vector<Vec3> corner_positions, corner_normals;
    std::vector<Vec2> corner_uvs;
    std::vector<Vec4> corner_colours;
    std::vector<double> row;
    std::vector<int64_t> face;
    std::vector<Vec2> face_uvs;

    for (const PlyElement& e : header.elements) {
        const bool is_vertex = e.name == "vertex", is_face = e.name == "face";
        // An element without properties takes no bytes: its rows are nothing to read.
        if (e.properties.empty()) continue;
        // Every row takes at least this many bytes, so the body bounds the rows.
        const uint64_t row_bytes = min_row_bytes(e, header.format);
        const uint64_t rows_possible = row_bytes ? reader.remaining() / row_bytes : 0;
        VertexSlots slots;
        int index_list = -1, corner_list = -1;
        if (is_vertex) {
            slots = assign_slots(e);
            if (slots.x < 0 || slots.y < 0 || slots.z < 0) return fail("ply: vertex element declares no x, y and z");
            std::string refusal = budget.check_geometry(e.count, 0);
            if (!refusal.empty()) return fail("ply: " + refusal);
            const size_t reserve = size_t(std::min(e.count, rows_possible));
            positions.reserve(positions.size() + reserve);
        }
        if (is_face) {
            for (size_t i = 0; i < e.properties.size(); ++i) {
                const PlyProperty& p = e.properties[i];
                if (!p.is_list) continue;
                if (p.name == "vertex_indices" || p.name == "vertex_index") index_list = int(i);
                if (p.name == "texcoord" || p.name == "st") corner_list = int(i);
            }
            if (e.count > 0 && index_list < 0) return fail("ply: face element declares no vertex_indices");
            if (e.count > triangle_cap)
                return fail(fmt::format("ply: file declares {} faces, over the limit of {}", e.count, triangle_cap));
            if (corner_list >= 0) corner_mode = true;
        }
        row.assign(e.properties.size(), 0.0);
        const std::string element_name = shown(e.name);
        for (uint64_t r = 0; r < e.count; ++r) {
            if (reader.consumed() >= mark) {
                mark = reader.consumed() + cancel_stride;
                if (cancel && cancel(user)) return fail("ply: cancelled");
            }
            face.clear();
            face_uvs.clear();
            for (size_t i = 0; i < e.properties.size(); ++i) {
                const PlyProperty& p = e.properties[i];
                double value = 0;
                if (!p.is_list) {
                    if (!reader.read(p.value_type, value))
                        return fail(reader.ended(p.value_type)
                                        ? fmt::format("ply: file ends inside element '{}'", element_name)
                                        : fmt::format("ply: a value in element '{}' is not a number", element_name));
                    row[i] = value;
                    continue;
                }
                if (!reader.read(p.count_type, value))
                    return fail(fmt::format("ply: file ends inside a list in element '{}'", element_name));
                if (!(value >= 0) || value > max_list_length)
                    return fail(fmt::format("ply: element '{}' declares a list of impossible length", element_name));
                const uint64_t items = uint64_t(value);
                // Each item takes at least one byte (binary: its width; ASCII:
                // a character), so a longer list cannot be in the body.
                const uint64_t item_bytes = header.format == PlyFormat::Ascii ? 1 : ply_type_width(p.value_type);
                if (items > reader.remaining() / item_bytes)
                    return fail(fmt::format("ply: file ends inside a list in element '{}'", element_name));
                const bool indices_here = is_face && int(i) == index_list;
                const bool uvs_here = is_face && int(i) == corner_list;
                float pending = 0;
                for (uint64_t k = 0; k < items; ++k) {
                    if (!reader.read(p.value_type, value))
                        return fail(fmt::format("ply: file ends inside a list in element '{}'", element_name));
                    if (indices_here) {
                        // Through a checked 64-bit integer: a value beyond it is no vertex.
                        int64_t index = -1;
                        if (std::isfinite(value) && value > -9.2e18 && value < 9.2e18) index = int64_t(value);
                        face.push_back(index);
                    } else if (uvs_here) {
                        if (k % 2 == 0) pending = float(value);
                        else face_uvs.push_back({pending, float(value)});
                    }
                }
            }
            if (is_vertex) {
                positions.push_back({float(row[slots.x]), float(row[slots.y]), float(row[slots.z])});
                if (slots.nx >= 0 && slots.ny >= 0 && slots.nz >= 0)
                    normals.push_back({float(row[slots.nx]), float(row[slots.ny]), float(row[slots.nz])});
                if (slots.u >= 0 && slots.v >= 0) uvs.push_back({float(row[slots.u]), float(row[slots.v])});
                if (slots.r >= 0 && slots.g >= 0 && slots.b >= 0) {
                    auto channel = [&](int slot) {
                        return float(row[slot]) * ply_color_scale(e.properties[size_t(slot)].value_type);
                    };
                    colours.push_back({channel(slots.r), channel(slots.g), channel(slots.b),
                                       slots.a >= 0 ? channel(slots.a) : 1.0f});
                }
            } else if (is_face && face.size() >= 3) {
                const uint64_t vertex_count = positions.size();
                // A negative index is shown as its unsigned 32-bit value; one
                // past 32 bits is no vertex either, not a wrapped one.
                for (int64_t index : face) {
                    if (index < 0)
                        return fail(fmt::format("ply: a face references vertex {} of {}", uint32_t(uint64_t(index)),
                                                vertex_count));
                    if (uint64_t(index) >= vertex_count)
                        return fail(fmt::format("ply: a face references vertex {} of {}", index, vertex_count));
                }
                // The fan's triangles must fit before they are appended.
                const uint64_t triangles = indices.size() / 3 + (face.size() - 2);
                std::string refusal = budget.check_geometry_at_least(positions.size() + corner_positions.size(),
                                                                     triangles);
                if (!refusal.empty()) return fail("ply: " + refusal);
                if (corner_mode) {
                    const bool paired = face_uvs.size() == face.size();
                    for (size_t c = 0; c < face.size(); ++c) {
                        const Vec2 uv = paired ? face_uvs[c] : Vec2{0, 0};
                        uint32_t ub, vb;
                        std::memcpy(&ub, &uv.x, 4);
                        std::memcpy(&vb, &uv.y, 4);
                        const CornerKey key{uint32_t(face[c]), uint64_t(ub) << 32 | vb};
                        auto [it, made] = corners.try_emplace(key, uint32_t(corner_positions.size()));
                        if (made) {
                            corner_positions.push_back(positions[size_t(face[c])]);
                            if (normals.size() == positions.size()) corner_normals.push_back(normals[size_t(face[c])]);
                            if (colours.size() == positions.size()) corner_colours.push_back(colours[size_t(face[c])]);
                            corner_uvs.push_back(uv);
                        }
                        face[c] = int64_t(it->second);
                    }
                }
                for (size_t k = 2; k < face.size(); ++k) {
                    indices.push_back(uint32_t(face[0]));
                    indices.push_back(uint32_t(face[k - 1]));
                    indices.push_back(uint32_t(face[k]));
                }
            }
        }
    }

    if (indices.empty()) {
        if (positions.empty()) {
            const bool declared = std::any_of(header.elements.begin(), header.elements.end(),
                                              [](const PlyElement& e) { return e.name == "vertex"; });
            return fail(declared ? "ply: the vertex element holds no vertices"
                                 : "ply: the header declares no 'vertex' element, which holds the points");
        }
        return fail(fmt::format("ply: this file is a point cloud ({} points, no faces), which has no surface to shade",
                                positions.size()));
    }
    if (corner_mode) {
        positions = std::move(corner_positions);
        normals = std::move(corner_normals);
        uvs = std::move(corner_uvs);
        colours = std::move(corner_colours);
    }
    Scene scene;
    scene.has_normals = normals.size() == positions.size() ? 1 : 0;
    if (normals.size() != positions.size()) normals.clear();
    if (uvs.size() != positions.size()) uvs.clear();
    if (colours.size() != positions.size()) colours.clear();
    const uint64_t vertex_count = positions.size(), triangle_count = indices.size() / 3;
    scene.positions = SharedVec<Vec3>(std::move(positions));
    scene.normals = SharedVec<Vec3>(std::move(normals));
    scene.uvs = SharedVec<Vec2>(std::move(uvs));
    scene.colors = SharedVec<Vec4>(std::move(colours));
    scene.indices = SharedVec<uint32_t>(std::move(indices));
    std::string refusal = budget.check_geometry(vertex_count, triangle_count);
    if (!refusal.empty()) return fail("ply: " + refusal);
    if (!header.texture_file.empty()) {
        if (scene.uvs.empty()) {
            TW_WARN("ply: '{}' names a texture but the model carries no texture coordinates",
                    shown(reference_file_name(header.texture_file)));
            return scene;
        }
        const uint32_t side_cap = budget.skip_texture_maps() ? 1u : 0u;
        TextureLoad load(scene, budget, side_cap, std::string(folder), cancel, user, "ply", 1);
        const int32_t slot = attach_ply_texture(load, header.texture_file);
        if (!load.error().empty()) return fail(load.error());
        if (slot >= 0) {
            Material m;
            m.base_color_texture = slot;
            scene.materials.push_back(m);
            scene.triangle_materials = SharedVec<uint32_t>(std::vector<uint32_t>(triangle_count, 0));
        }
    }
    return scene;
}

bool sniff_ply(const MeshProbe& probe) {
    const std::string_view head(reinterpret_cast<const char*>(probe.head.data()), probe.head.size());
    if (head.size() < 4) return false;
    // Lines end in LF, CR LF or a lone CR.
    const bool magic = head.substr(0, 4) == "ply\n" || head.substr(0, 4) == "ply\r";
    return magic && head.size() >= 7 && head.find("format ") != std::string_view::npos;
}

class PlyDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "ply"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".ply"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override { return sniff_ply(probe); }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override {
        return decode_ply(bytes, folder, budget, cancel, user);
    }
};

}  // namespace

std::unique_ptr<MeshDecoder> make_ply_decoder() { return std::make_unique<PlyDecoder>(); }

}  // namespace tarnwick
