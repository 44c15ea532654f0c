// glTF materials, their textures and images, diamond materials and the
// punctual lights of a parsed document.
#include <algorithm>
#include <cmath>
#include <exception>

#include "import/gltf/gltf_import.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/codecs/base/utf8.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/texture/texture_load.h"
#include "tarnwick/texture/texture_pack.h"

namespace tarnwick {

namespace {

// Lights beyond this are counted in lights_dropped and not stored.
constexpr size_t max_scene_lights = 4096;
// Scales the light intensities of the file: 683 becomes 1.
constexpr float lux_per_watt = 0.0014641288f;  // 1 / 683
constexpr float half_pi = 1.5707964f;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The name an image goes by in messages.
std::string image_label(const GltfImage& image) {
    if (image.buffer_view >= 0) return "<packed>";
    if (starts_with(image.uri, "data:")) return "<data uri>";
    return image.uri.substr(0, 120);
}

// Gives the plain image first, then the WebP one, then the Basis Universal one, so a texture that
// offers a fallback beside a compressed form uses the fallback. A missing or out-of-range texture
// gives -1.
int32_t image_of(const GltfDocument& doc, const GltfTextureView& view) {
    if (view.texture < 0 || size_t(view.texture) >= doc.textures.size()) return -1;
    const GltfTexture& t = doc.textures[size_t(view.texture)];
    if (t.image >= 0) return t.image;
    if (t.webp_image >= 0) return t.webp_image;
    return t.basisu_image;
}

// The key of an image: its resolved file for a URI, the image record itself
// for bytes inside the model.
TextureKey image_key(TextureLoad& load, const GltfDocument& doc, int32_t image, bool colour) {
    const GltfImage& im = doc.images[size_t(image)];
    if (im.buffer_view >= 0 || starts_with(im.uri, "data:")) {
        TextureKey key;
        // The index stands in for a path here. The colour flag is part of the key as well, so one
        // image used both as colour and as data gets two separate textures.
        key.key_a = "gltf image #" + std::to_string(image);
        key.colour = colour ? 1 : 0;
        return key;
    }
    if (!im.has_uri) return {};
    return load.make_key(im.uri, colour);
}

// The bytes of an image: a buffer view's, a base64 data URI's, or a file's
// beside the model.
bool read_gltf_image_bytes(TextureLoad& load, const GltfDocument& doc, const GltfImage& image,
                           std::vector<uint8_t>& bytes, SceneTexture* source) {
    const std::string label = image_label(image);
    if (image.buffer_view >= 0) {
        std::span<const uint8_t> view;
        if (!gltf_view_bytes(doc, image.buffer_view, view)) return false;
        // The size is put to admit_image before the copy, so a refused image costs no allocation.
        if (!load.admit_image(view.size(), label)) return false;
        bytes.assign(view.begin(), view.end());
        return true;
    }
    if (!image.has_uri) return false;
    const std::string_view uri = image.uri;
    // The comma ends the header of a data URI. The base64 marker is looked for only in front of
    // it, so the payload cannot be mistaken for the marker.
    const size_t comma = uri.find(',');
    if (starts_with(uri, "data:") && comma != std::string_view::npos &&
        uri.substr(0, comma).find(";base64") != std::string_view::npos) {
        const uint64_t payload = uri.size() - comma - 1;
        // An upper bound on the decoded size, asked before decoding: 10 characters give 10 / 4 * 3
        // + 3 = 9, and decode to at most 7 bytes.
        if (!load.admit_image(payload / 4 * 3 + 3, label)) return false;
        return gltf_decode_data_uri(uri, bytes);
    }
    const std::vector<std::string> candidates = normalise_reference_path(uri);
    const ResolvedTexture& file = load.resolve(candidates);
    if (file.key.empty()) {
        // A missing or refused file is not fatal: the caller gets false and the material keeps its
        // plain factors.
        TW_WARN("gltf: image '{}' {}; the material will render with its factors only", label,
                file.resolved.refusal);
        // A picture refused for where its name points (not one that is
        // merely missing) is said beside the model, where whoever opened it
        // reads. The shorter forms tried after the name as written are only
        // missing, so its own refusal is the one told.
        const ResolvedReference written =
            candidates.empty() ? ResolvedReference{} : resolve_model_uri(load.model_dir(), candidates.front());
        // The refusal is compared as text, so this wording has to stay the same as the one
        // resolve_model_uri returns. If they drift apart, each missing picture would add a note to
        // the scene.
        if (!candidates.empty() && !written.ok() && written.refusal != "refused: not found beside the model") {
            // The label comes from the model file and may hold any bytes, so it goes into the note
            // only if it is printable UTF-8.
            const std::string name = codecs::is_printable_utf8(label) ? "the texture " + label
                                                                      : "a texture whose name is not readable text";
            load.scene().notes.push_back("gltf: " + name + " was left out (" + written.refusal +
                                         "); the material shows its own colours instead");
        }
        return false;
    }
    TextureLoad::ReadFailure failure = TextureLoad::ReadFailure::none;
    if (load.check_image_size(file, label, bytes, source, &failure)) return true;
    // A failure of any other kind leaves this null, and nothing is logged for it here.
    const char* what = failure == TextureLoad::ReadFailure::not_sized    ? "could not be sized and is not loaded"
                       : failure == TextureLoad::ReadFailure::not_opened ? "could not be opened and is not loaded"
                       : failure == TextureLoad::ReadFailure::truncated ? "was truncated while being read and is not loaded"
                                                                         : nullptr;
    if (what) TW_WARN("gltf: image '{}' {}; the material will render with its factors only", label, what);
    return false;
}

// NaN and both infinities give lo, so an infinite value ends at the bottom of the range and not at
// the top.
float clamp_finite(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

}  // namespace

namespace {

// Gives the slot of a texture in the scene, or -1 where the material has to do without it.
// Requests are keyed by image and colour use, so materials that share a picture can share its
// slot.
int32_t texture_slot_for(TextureLoad& load, const GltfDocument& doc, const GltfTextureView& view, bool colour) {
    if (view.texture < 0) return -1;
    // A texture transform may name its own UV set, which then overrides the one on the texture
    // reference.
    const int32_t set = view.has_transform && view.transform.has_texcoord ? view.transform.texcoord : view.texcoord;
    if (set != 0) {
        TW_WARN("gltf: a texture in TEXCOORD_{} is not loaded - this viewer reads the first UV set only, and the "
                "material will render without that channel",
                set);
        return -1;
    }
    const int32_t image = image_of(doc, view);
    if (image < 0) return -1;
    // Once the load has failed, or with a side cap of 1, no further image is requested or read.
    if (!load.error().empty() || load.side_cap() == 1) return -1;
    try {
        const TextureKey key = image_key(load, doc, image, colour);
        const TextureLoad::Request r = load.request(key);
        // The key is already known, so its slot is reused and the image is not read a second time.
        if (!r.make) return r.slot;
        SceneTexture texture;
        std::vector<uint8_t> bytes;
        const GltfImage& im = doc.images[size_t(image)];
        // The request asked for this key to be made, so a failed or empty read still answers it
        // through add_texture, with the key alone and no picture.
        if (!read_gltf_image_bytes(load, doc, im, bytes, &texture) || bytes.empty()) return load.add_texture(key);
        texture.source = SharedVec<uint8_t>(std::move(bytes));
        texture.name = im.name;
        texture.flags = colour ? 1 : 0;
        return load.decode_image(key, std::move(texture));
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it needs its own handler first. Running out of
        // memory ends the import, while other exceptions cost just this texture.
        throw;
    } catch (const std::exception& e) {
        load.note_exception(image_label(doc.images[size_t(image)]), e.what());
    }
    return -1;
}

// Texture slot and UV transform of one Material texture field.
void set_texture(TextureLoad& load, const GltfDocument& doc, const GltfTextureView& view, bool colour,
                 Material& material, size_t field) {
    // Table lookup by field number lets one function fill any texture slot of Material. The UV
    // transform below is written even when the slot is -1.
    material.*kMaterialTextureSlots[field] = texture_slot_for(load, doc, view, colour);
    const GltfTextureTransform identity;
    const GltfTextureTransform& t = view.has_transform ? view.transform : identity;
    // This order has to match the columns of kMaterialUvTransforms, as the values are copied by
    // position. A view without a transform gets the identity.
    const float values[5] = {t.offset[0], t.offset[1], t.rotation, t.scale[0], t.scale[1]};
    for (size_t k = 0; k < 5; ++k) material.*kMaterialUvTransforms[field][k] = values[k];
}

// Turns a member pointer into its row, which set_texture uses for both material tables. A pointer
// that is not in the table gives row 0, so any field passed to tex must be listed in
// kMaterialTextureSlots.
size_t field_of(int32_t Material::*slot) {
    for (size_t i = 0; i < kMaterialTextureCount; ++i)
        if (kMaterialTextureSlots[i] == slot) return i;
    return 0;
}

// A blended material whose base colour and emissive textures are one RGB
// picture: its glow is its opacity, so the picture gets an alpha channel of
// the largest of its colour channels.
void pack_emissive_alpha(TextureLoad& load, const GltfDocument& doc, const GltfMaterial& gm, Material& m) {
    // Reads fields of m that build_gltf_material has already set: alpha mode, base colour, its
    // texture and the emissive factors. The negated comparisons also turn away NaN, which would
    // slip through a plain `< 1` or `<= 0`.
    if (m.alpha_mode != 2 || !(m.base_color_a >= 1) || m.base_color_texture < 0 ||
        !(m.emissive_r + m.emissive_g + m.emissive_b > 0) || !gm.has_pbr_metallic_roughness)
        return;
    const int32_t base_image = image_of(doc, gm.pbr.base_color_texture);
    const int32_t glow_image = image_of(doc, gm.emissive_texture);
    if (base_image < 0 || glow_image < 0) return;
    const TextureKey base_key = image_key(load, doc, base_image, true);
    // Keys are compared, not image indices, so two image records that resolve to the same file
    // count as one picture.
    if (base_key.empty() || !(base_key == image_key(load, doc, glow_image, true))) return;
    // The packed picture gets a key of its own, with the same image in both halves. The unpacked
    // texture keeps its key and stays available to other materials.
    TextureKey pack = base_key;
    pack.kind = kTextureKindBaseColorAlpha;
    pack.identity_b = base_key.identity_a;
    pack.key_b = base_key.key_a;
    pack.channel_b = -2;
    const TextureLoad::Request r = load.request(pack);
    if (!r.make) {
        // Packed earlier for another material. A negative slot leaves the ordinary base colour
        // texture in place, as do the failure paths below.
        if (r.slot >= 0) m.base_color_texture = r.slot;
        return;
    }
    SceneTexture source;
    std::vector<uint8_t> bytes;
    const GltfImage& im = doc.images[size_t(base_image)];
    if (!read_gltf_image_bytes(load, doc, im, bytes, &source) || bytes.empty()) {
        load.add_texture(pack);
        return;
    }
    if (!load.error().empty()) return;
    source.source = SharedVec<uint8_t>(std::move(bytes));
    source.name = im.name.empty() ? image_label(im) : im.name;
    source.flags = 1;
    bool unused = false, decoded = false;
    // The alpha has to be computed from texels, so the picture is decoded here and not handed over
    // as encoded bytes. The null first argument means there is just one picture of the pair.
    texture_pack_detail::decode_pair(load, nullptr, &source,
                                     load.side_cap() > 1 ? load.side_cap() : kTextureDefaultSide, unused, decoded);
    // Widened before multiplying, so large sides cannot overflow 32 bits.
    const uint64_t pixels = uint64_t(source.decoded_width) * source.decoded_height;
    // Pictures with 2 or 4 channels are left as they are, since they may bring an alpha of their
    // own. The size test makes sure of four bytes per pixel, which the loop below relies on when
    // it writes byte i * 4 + 3.
    if (!decoded || source.channels == 2 || source.channels >= 4 || source.texels.size() != pixels * 4) {
        load.add_texture(pack);
        return;
    }
    SceneTexture out = source;
    // The encoded bytes no longer describe the changed texels, so the packed texture does not
    // carry them.
    out.source = SharedVec<uint8_t>();
    uint8_t* t = out.texels.mutable_data();
    // A pixel of (200, 40, 10) gets alpha 200, and a black one gets 0 and vanishes.
    for (uint64_t i = 0; i < pixels; ++i) t[i * 4 + 3] = std::max({t[i * 4], t[i * 4 + 1], t[i * 4 + 2]});
    out.channels = 4;
    const int32_t slot = load.add_decoded(pack, std::move(out));
    if (slot >= 0) m.base_color_texture = slot;
}

// Replaces what the standard fields gave the material: a smooth, opaque-mode, fully transmissive
// dielectric. It has to run after them, as build_gltf_material does; without the extension the
// material is left alone.
void apply_diamond_extension(const GltfMaterial& gm, Material& m) {
    const GltfExtension* ext = gltf_find_extension(gm.extensions, "WEBGI_materials_diamond");
    if (!ext) return;
    const std::string_view raw = ext->raw;
    m.metallic_factor = 0;
    m.roughness_factor = 0;
    m.alpha_mode = 0;
    m.transmission_factor = 1;
    const float refractive = json_float(raw, "refractiveIndex", 2.4f);
    // An index below 1 is raised to 1, and one that is not finite falls back to 2.4.
    m.ior = std::isfinite(refractive) ? std::max(1.0f, refractive) : 2.4f;
    const float d = json_float(raw, "dispersion", 0) * 2 * m.ior;
    // An index of exactly 1 would divide by zero, so it gets no dispersion from here. With an
    // index of 2.4 and a dispersion of 0.01, d is 0.048 and the result is 0.048 * 20 / 1.4, about
    // 0.69.
    if (d > 0 && m.ior > 1 && std::isfinite(d)) m.dispersion = d * 20 / (m.ior - 1);
    // The colour is 0xRRGGBB as a number; one out of range is clamped to it.
    const double colour = std::clamp<double>(std::round(double(json_float(raw, "color", 16777215.0f))), 0, 16777215);
    // NaN passes through std::clamp unchanged, and converting it to an integer would be undefined,
    // so it becomes white instead.
    const uint32_t c = std::isfinite(colour) ? uint32_t(colour) : 16777215u;
    const float rgb[3] = {float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f};
    const float t = clamp_finite(json_float(raw, "absorptionFactor", 1), 0, 1);
    // Blends from white to the stone's colour: t = 0 gives 1, t = 1 gives the channel itself, and
    // a channel of 0.2 at t = 0.5 gives 0.6.
    m.base_color_r = 1 + t * (rgb[0] - 1);
    m.base_color_g = 1 + t * (rgb[1] - 1);
    m.base_color_b = 1 + t * (rgb[2] - 1);
    m.base_color_a = 1;
}

}  // namespace

// Copies the core factors first, then each extension that is present. Fields of an absent
// extension keep the defaults of Material, except where a fallback is written out here. The order
// matters at two points: pack_emissive_alpha reads fields set above it, and the diamond extension
// overrides earlier ones.
Material build_gltf_material(TextureLoad& load, const GltfDocument& doc, const GltfMaterial& gm) {
    Material m;
    auto tex = [&](const GltfTextureView& view, bool colour, int32_t Material::*slot) {
        set_texture(load, doc, view, colour, m, field_of(slot));
    };
    if (gm.has_pbr_metallic_roughness) {
        m.base_color_r = gm.pbr.base_color_factor[0];
        m.base_color_g = gm.pbr.base_color_factor[1];
        m.base_color_b = gm.pbr.base_color_factor[2];
        m.base_color_a = gm.pbr.base_color_factor[3];
        m.metallic_factor = gm.pbr.metallic_factor;
        m.roughness_factor = gm.pbr.roughness_factor;
        tex(gm.pbr.base_color_texture, true, &Material::base_color_texture);
        tex(gm.pbr.metallic_roughness_texture, false, &Material::metallic_roughness_texture);
    }
    m.normal_scale = gm.normal_texture.scale;
    // The glTF strength of the occlusion texture arrives in the scale field that texture views
    // share with the normal map.
    m.occlusion_strength = gm.occlusion_texture.scale;
    tex(gm.normal_texture, false, &Material::normal_texture);
    tex(gm.occlusion_texture, false, &Material::occlusion_texture);
    tex(gm.emissive_texture, true, &Material::emissive_texture);
    m.emissive_r = gm.emissive_factor[0];
    m.emissive_g = gm.emissive_factor[1];
    m.emissive_b = gm.emissive_factor[2];
    m.emissive_strength = gm.has_emissive_strength ? gm.emissive_strength : 1;
    m.alpha_mode = uint32_t(gm.alpha_mode);
    m.alpha_cutoff = gm.alpha_cutoff;
    // Must come after the alpha mode, emissive factors and base colour texture are set, since it
    // tests them all and may replace the texture.
    pack_emissive_alpha(load, doc, gm, m);
    m.double_sided = gm.double_sided ? 1 : 0;
    m.transmission_factor = gm.has_transmission ? gm.transmission_factor : 0;
    // 1.5 is the index glTF prescribes when a material gives none.
    m.ior = gm.has_ior ? gm.ior : 1.5f;
    if (gm.has_volume) {
        const GltfVolume& v = gm.volume;
        m.thickness_factor = v.thickness_factor;
        // glTF's default distance is infinite; the reader keeps 0 for it.
        if (v.attenuation_distance > 0) m.attenuation_distance = v.attenuation_distance;
        m.attenuation_r = v.attenuation_color[0];
        m.attenuation_g = v.attenuation_color[1];
        m.attenuation_b = v.attenuation_color[2];
        tex(v.thickness_texture, false, &Material::thickness_texture);
    }
    if (gm.has_diffuse_transmission) {
        const GltfDiffuseTransmission& d = gm.diffuse_transmission;
        m.diffuse_transmission_factor = d.factor;
        m.diffuse_transmission_r = d.color_factor[0];
        m.diffuse_transmission_g = d.color_factor[1];
        m.diffuse_transmission_b = d.color_factor[2];
        tex(d.texture, false, &Material::diffuse_transmission_texture);
        tex(d.color_texture, true, &Material::diffuse_transmission_color_texture);
    }
    if (gm.has_sheen) {
        const GltfSheen& s = gm.sheen;
        m.sheen_color_r = s.color_factor[0];
        m.sheen_color_g = s.color_factor[1];
        m.sheen_color_b = s.color_factor[2];
        m.sheen_roughness_factor = s.roughness_factor;
        tex(s.color_texture, true, &Material::sheen_color_texture);
        tex(s.roughness_texture, false, &Material::sheen_roughness_texture);
    }
    if (gm.has_specular) {
        const GltfSpecular& s = gm.specular;
        m.specular_factor = s.factor;
        m.specular_color_r = s.color_factor[0];
        m.specular_color_g = s.color_factor[1];
        m.specular_color_b = s.color_factor[2];
        tex(s.texture, false, &Material::specular_texture);
        tex(s.color_texture, true, &Material::specular_color_texture);
    }
    if (gm.has_clearcoat) {
        const GltfClearcoat& c = gm.clearcoat;
        m.clearcoat_factor = c.factor;
        m.clearcoat_roughness_factor = c.roughness_factor;
        // Taken over only when there is a clearcoat normal map; otherwise the default of Material
        // stays.
        if (c.normal_texture.texture >= 0) m.clearcoat_normal_scale = c.normal_texture.scale;
        tex(c.texture, false, &Material::clearcoat_texture);
        tex(c.roughness_texture, false, &Material::clearcoat_roughness_texture);
        tex(c.normal_texture, false, &Material::clearcoat_normal_texture);
    }
    if (gm.has_iridescence) {
        const GltfIridescence& r = gm.iridescence;
        m.iridescence_factor = r.factor;
        m.iridescence_ior = r.ior;
        m.iridescence_thickness_min = r.thickness_min;
        m.iridescence_thickness_max = r.thickness_max;
        tex(r.texture, false, &Material::iridescence_texture);
        tex(r.thickness_texture, false, &Material::iridescence_thickness_texture);
    }
    if (gm.has_anisotropy) {
        m.anisotropy_strength = gm.anisotropy.strength;
        m.anisotropy_rotation = gm.anisotropy.rotation;
        tex(gm.anisotropy.texture, false, &Material::anisotropy_texture);
    }
    if (gm.has_dispersion) m.dispersion = gm.dispersion;
    // Last, so that its metallic, roughness, transmission, index, dispersion and alpha values win
    // over those set above.
    apply_diamond_extension(gm, m);
    return m;
}

// Gives each listed material a thickness from the box around its triangles, taken over the whole
// scene: two stones that share a material share one box. The scene's geometry must be filled in
// first. Each material walks all the triangles, so the cost grows with the length of the list.
void diamond_thickness_from_bounds(Scene& scene, const std::vector<uint32_t>& diamonds) {
    if (scene.indices.empty() || diamonds.empty()) return;
    // The shorter of the two lists sets the limit, so neither can be read past its end.
    const size_t triangles = std::min(scene.indices.size() / 3, scene.triangle_materials.size());
    const Vec3* p = scene.positions.data();
    const uint32_t* idx = scene.indices.data();
    for (uint32_t material : diamonds) {
        if (material >= scene.materials.size()) continue;
        Bounds box;
        for (size_t t = 0; t < triangles; ++t) {
            if (scene.triangle_materials[t] != material) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = idx[t * 3 + size_t(k)];
                // A vertex index past the positions is skipped by itself; the other corners of the
                // triangle still count.
                if (v >= scene.positions.size()) continue;
                // std::min and std::max keep their first argument when the second is NaN, so a NaN
                // coordinate does not disturb the box.
                box.min_x = std::min(box.min_x, p[v].x);
                box.min_y = std::min(box.min_y, p[v].y);
                box.min_z = std::min(box.min_z, p[v].z);
                box.max_x = std::max(box.max_x, p[v].x);
                box.max_y = std::max(box.max_y, p[v].y);
                box.max_z = std::max(box.max_z, p[v].z);
            }
        }
        // Written as a negation so that NaN bounds are rejected along with inverted ones.
        if (!(box.max_x >= box.min_x && box.max_y >= box.min_y && box.max_z >= box.min_z)) continue;
        // The shortest side stands for the depth of the stone: a box of 2 by 3 by 1 gives a
        // thickness of 0.6. A flat or infinite box leaves the material's thickness unchanged.
        const float side = std::min({box.max_x - box.min_x, box.max_y - box.min_y, box.max_z - box.min_z});
        if (side > 0 && std::isfinite(side)) scene.materials[material].thickness_factor = 0.6f * side;
    }
}

// Falls back from the node's name to its mesh's name, then to a number counted from 1, so node 0
// becomes "Part 1". The node index must be valid, as it is not checked.
std::string gltf_node_name(const GltfDocument& doc, int32_t node) {
    const GltfNode& n = doc.nodes[size_t(node)];
    if (!n.name.empty()) return n.name;
    if (n.mesh >= 0 && size_t(n.mesh) < doc.meshes.size() && !doc.meshes[size_t(n.mesh)].name.empty())
        return doc.meshes[size_t(n.mesh)].name;
    return "Part " + std::to_string(node + 1);
}

// Adds one scene light for each node that refers to a light, so a light shared by two nodes
// appears twice, each time placed by its own node.
void read_gltf_lights(Scene& scene, const GltfDocument& doc, const std::vector<int32_t>& node_map) {
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        const GltfNode& node = doc.nodes[i];
        if (node.light < 0 || size_t(node.light) >= doc.lights.size()) continue;
        const GltfLight& light = doc.lights[size_t(node.light)];
        if (light.type == GltfLightType::invalid) continue;
        // Tested after the invalid types are skipped, so lights_dropped counts just lights that
        // would have been kept.
        if (scene.lights.size() >= max_scene_lights) {
            ++scene.lights_dropped;
            continue;
        }
        SceneLight out;
        out.name = light.name.empty() ? gltf_node_name(doc, int32_t(i)) : light.name;
        out.type = uint32_t(light.type);
        // The SceneNode of the nearest node up the chain that has one; the
        // walk is bounded, so a cycle cannot loop.
        int32_t at = int32_t(i);
        for (size_t steps = 0; at >= 0 && size_t(at) < node_map.size() && steps <= doc.nodes.size(); ++steps) {
            // The walk begins at the light's own node. If no ancestor has a scene node either,
            // out.node keeps its default.
            if (node_map[size_t(at)] != -1) {
                out.node = node_map[size_t(at)];
                break;
            }
            at = doc.nodes[size_t(at)].parent;
        }
        const Mat4 world = gltf_node_world_matrix(doc, int32_t(i));
        // With w = 1 the node's translation applies, so its origin becomes the light's position.
        const Vec4 p = mat4_mul_vec4(world, Vec4{0, 0, 0, 1});
        out.position = {p.x, p.y, p.z};
        // glTF lights shine along the local -Z axis. With w = 0 the translation drops out and just
        // rotation and scale act.
        const Vec4 d = mat4_mul_vec4(world, Vec4{0, 0, -1, 0});
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Node scale stretches the vector, so it is normalised: a scale of 2 gives (0, 0, -2),
        // then (0, 0, -1). A zero or infinite length gives a zero direction and avoids a bad
        // division.
        out.direction = len > 0 && std::isfinite(len) ? Vec3{d.x / len, d.y / len, d.z / len} : Vec3{0, 0, 0};
        out.color = {std::max(light.color[0], 0.0f), std::max(light.color[1], 0.0f), std::max(light.color[2], 0.0f)};
        out.intensity = std::max(light.intensity, 0.0f) * lux_per_watt;
        out.range = std::max(light.range, 0.0f);
        if (light.type == GltfLightType::spot) {
            // The outer angle is settled first because it is the ceiling for the inner one: an
            // inner angle of 0.9 with an outer one of 0.5 becomes 0.5.
            out.cone_outer = clamp_finite(light.spot_outer_cone_angle, 0, half_pi);
            out.cone_inner = clamp_finite(light.spot_inner_cone_angle, 0, out.cone_outer);
        }
        out.enabled = 1;
        out.light_mask = 1;
        scene.lights.push_back(std::move(out));
    }
    // One message after the loop gives the total, so a file with thousands of lights does not
    // flood the log.
    if (scene.lights_dropped > 0)
        TW_WARN("gltf: {} light(s) past the {} a scene keeps were not kept", scene.lights_dropped, max_scene_lights);
}

}  // namespace tarnwick
