/*
 * Turns the bytes of a model file into a checked scene. decode builds a probe from both ends of
 * the input, lets find pick the first decoder that recognises it, and runs that decoder. The
 * result then passes validation, the geometry budget, texture decoding and the derived lights and
 * bounds, in that order, so later steps work on checked indices. Refusals and exceptions after the
 * choice end in one helper that logs and returns a failure. Registration order settles which
 * decoder wins when several accept the same bytes.
 */
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/import/glow_lights.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/texture_coverage.h"
#include "tarnwick/texture/texture_opening.h"
#include "tarnwick/texture/textures.h"

namespace tarnwick {

MeshProbe make_mesh_probe(std::span<const uint8_t> bytes) {
    MeshProbe probe;
    probe.head = bytes.first(std::min(bytes.size(), mesh_probe_head_bytes));
    // An input shorter than the tail is handed over whole, because last() must not ask for more
    // bytes than the span holds. Head and tail overlap on small files.
    probe.tail = bytes.size() > mesh_probe_tail_bytes - 1 ? bytes.last(mesh_probe_tail_bytes) : bytes;
    probe.total_size = bytes.size();
    return probe;
}

// A null decoder is ignored, so the loops below can dereference each entry unchecked.
void MeshDecoderRegistry::add(std::unique_ptr<MeshDecoder> decoder) {
    if (decoder) decoders_.push_back(std::move(decoder));
}

namespace {

bool same_extension(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

// Whether a text begins with "<name>: " or "<name> " (its decode texts).
bool named_by(std::string_view name, std::string_view text) {
    // The length test also keeps the index name.size() in range and asks for text after the
    // separator: for "obj", "obj: bad" passes, while "obj:" and "objx: bad" do not.
    return text.size() > name.size() + 1 && text.substr(0, name.size()) == name &&
           (text[name.size()] == ':' || text[name.size()] == ' ');
}

}  // namespace

// Three passes in registration order: decoders that list the hinted extension, then all by sniff,
// then all by sniff_damaged. A full match by a late decoder therefore beats a damaged match by an
// early one. The registry keeps ownership of the result.
const MeshDecoder* MeshDecoderRegistry::find(const MeshProbe& probe, std::string_view extension_hint) const {
    if (!extension_hint.empty()) {
        for (const auto& decoder : decoders_) {
            const auto extensions = decoder->extensions();
            bool listed = std::any_of(extensions.begin(), extensions.end(),
                                      [&](std::string_view e) { return same_extension(e, extension_hint); });
            // The hint only gives priority; a decoder that lists the extension must still
            // recognise the bytes.
            if (listed && decoder->sniff(probe)) return decoder.get();
        }
    }
    for (const auto& decoder : decoders_)
        if (decoder->sniff(probe)) return decoder.get();
    for (const auto& decoder : decoders_)
        if (decoder->sniff_damaged(probe)) return decoder.get();
    return nullptr;
}

// Goes by extension alone, ignoring ASCII case, and looks at no content. The first decoder added
// wins a shared extension.
const MeshDecoder* MeshDecoderRegistry::listing(std::string_view extension) const {
    if (extension.empty()) return nullptr;
    for (const auto& decoder : decoders_)
        for (std::string_view e : decoder->extensions())
            if (same_extension(e, extension)) return decoder.get();
    return nullptr;
}

// An extension that two decoders list appears twice. The views refer to the decoders' own text,
// nothing is copied.
std::vector<std::string_view> MeshDecoderRegistry::all_extensions() const {
    std::vector<std::string_view> out;
    for (const auto& decoder : decoders_)
        for (std::string_view e : decoder->extensions()) out.push_back(e);
    return out;
}

Result<Scene> MeshDecoderRegistry::decode(std::span<const uint8_t> bytes, std::string_view folder, CancelCheck cancel,
                                          void* user, const MeshDecodeOptions& options) const {
    // The bytes alone choose: a file no decoder recognises is no model,
    // whatever its name says.
    const MeshDecoder* decoder = find(make_mesh_probe(bytes));
    if (!decoder) {
        TW_DEBUG("mesh: no decoder matched {} bytes", bytes.size());
        return Result<Scene>::failure("unrecognised mesh format");
    }
    // The name prefix goes into the log line only; the caller gets the text unchanged.
    auto fail = [decoder](std::string text) {
        // The decoders' own texts begin with their name already.
        if (named_by(decoder->name(), text)) TW_WARN("{}", text);
        else TW_WARN("{}: {}", decoder->name(), text);
        return Result<Scene>::failure(std::move(text));
    };
    try {
        MeshBudget budget(options.viewer, options.skip_texture_maps ? 1u : 0u);
        Result<Scene> decoded = decoder->decode(bytes, folder, budget, cancel, user);
        if (!decoded.ok()) return fail(std::string(decoded.error()));
        // The viewer uses 1 to 16 workers: a reported 0 becomes 1, and 32 becomes 16. Other
        // callers get 2.
        const unsigned workers = options.viewer ? std::min(std::max(sys_hardware_threads(), 1u), 16u) : 2u;
        Result<Scene> valid = validate_mesh(std::move(decoded.value()), cancel, user, workers);
        if (!valid.ok()) return fail(std::string(valid.error()));
        // A reference into `valid`, so the changes below are part of what is returned.
        Scene& scene = valid.value();
        // Counted after validation, which may duplicate shared vertices, so the budget sees the
        // final size.
        std::string refusal = budget.check_geometry(scene.positions.size(), scene.indices.size() / 3);
        if (!refusal.empty()) return fail(std::move(refusal));
        if (options.viewer && !options.skip_texture_maps) {
            // A texture size of 0 means no choice was made and becomes 2048.
            const uint32_t cap = options.texture_size ? options.texture_size : 2048;
            decode_glowing_emissive_maps(scene, budget, cap, cancel, user);
            decode_for_opening_view(scene, budget.opening_texture_budget(), int(cap), int(options.view_width),
                                    int(options.view_height), cancel, user);
        }
        if (const uint32_t dropped = derive_glowing_lights(scene))
            TW_INFO("mesh: {} glowing part(s) past the {} bound not kept", dropped, glowing_light_bound);
        if (options.viewer) {
            scene.texture_budget_bytes = budget.texture_limit();
            compute_node_local_bounds(scene);
            // The streamer's summary of how densely the textures cover the
            // surfaces; thumbnails never stream.
            if (!scene.textures.empty()) {
                const auto start = std::chrono::steady_clock::now();
                scene.texture_coverage = compute_texture_coverage(scene);
                TW_INFO("mesh: texture coverage in {} cells over {} triangles, {:.1f} ms",
                        scene.texture_coverage->cells.size(), scene.indices.size() / 3,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
        return valid;
    } catch (const std::exception& e) {
        // The name followed by a space satisfies named_by, so the log does not repeat it.
        return fail(std::string(decoder->name()) + " decode: " + e.what());
    } catch (...) {
        return fail(std::string(decoder->name()) + " decode: unknown error");
    }
}

// Moving an entry changes which decoder wins for bytes that two of them accept, in both sniffing
// passes of find, and also the order of all_extensions.
void register_default_mesh_decoders(MeshDecoderRegistry& registry) {
    // The mesh importers come first (OBJ, PLY, 3DS, COLLADA, 3MF, STL, glTF,
    // FBX, BVH, VRML97, AMF, USD, Alembic), then the voxel and volume
    // decoders, and the splat decoders last.
    registry.add(make_obj_decoder());
    registry.add(make_ply_decoder());
    registry.add(make_ds3_decoder());
    registry.add(make_dae_decoder());
    registry.add(make_mf3_decoder());
    registry.add(make_stl_decoder());
    registry.add(make_gltf_decoder());
    registry.add(make_fbx_decoder());
    registry.add(make_bvh_decoder());
    registry.add(make_vrml_decoder());
    registry.add(make_amf_decoder());
    registry.add(make_usd_decoder());
    registry.add(make_abc_decoder());
    registry.add(make_vox_decoder());
    registry.add(make_qb_decoder());
    registry.add(make_qmo_decoder());
    registry.add(make_binvox_decoder());
    registry.add(make_sdf_decoder());
    registry.add(make_volume_decoder());
    registry.add(make_vdb_decoder());
    registry.add(make_nvdb_decoder());
    registry.add(make_octomap_decoder());
    add_splat_decoders(registry);
}

const MeshDecoderRegistry& mesh_decoders() {
    // Built on the first call; C++ makes the initialisation of a local static thread-safe, and the
    // registry is const from then on.
    static const MeshDecoderRegistry registry = [] {
        MeshDecoderRegistry r;
        register_default_mesh_decoders(r);
        return r;
    }();
    return registry;
}

}  // namespace tarnwick
