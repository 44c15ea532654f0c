// The parsed glTF 2.0 document: the records the glTF reader fills from a
// .gltf text or a .glb container, and that the importer and its compression
// passes read and rewrite in place.
//
// Every reference between records is an index into the document's vectors
// (-1 for none), so records may be appended (the Draco pass adds buffers and
// views) without invalidating anything. After parse_gltf every index is
// either -1 or names an existing record; validate_gltf checks sizes and the
// node graph. Spans (`GltfBuffer::data`) point into the file bytes handed to
// parse_gltf or into storage the document owns: the file bytes must outlive
// the document.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

// The result numbers the importer prints in its messages.
enum class GltfResult : uint32_t {
    success = 0,
    data_too_short = 1,
    unknown_format = 2,
    invalid_json = 3,
    invalid_gltf = 4,
    invalid_options = 5,
    file_not_found = 6,
    io_error = 7,
    out_of_memory = 8,
    legacy_gltf = 9,
};

enum class GltfType : uint8_t { invalid = 0, scalar, vec2, vec3, vec4, mat2, mat3, mat4 };

// glTF's own component type numbers.
enum class GltfComponent : uint32_t {
    invalid = 0,
    i8 = 5120,
    u8 = 5121,
    i16 = 5122,
    u16 = 5123,
    u32 = 5125,
    f32 = 5126,
};

enum class GltfAttributeKind : uint8_t {
    invalid = 0,
    position,
    normal,
    tangent,
    texcoord,
    color,
    joints,
    weights,
    custom,
};

// glTF's primitive mode numbers.
enum class GltfPrimitiveMode : uint8_t {
    points = 0,
    lines = 1,
    line_loop = 2,
    line_strip = 3,
    triangles = 4,
    triangle_strip = 5,
    triangle_fan = 6,
};

enum class GltfAlphaMode : uint8_t { opaque = 0, mask = 1, blend = 2 };
enum class GltfInterpolation : uint8_t { linear = 0, step = 1, cubic_spline = 2 };
enum class GltfAnimationPath : uint8_t { invalid = 0, translation, rotation, scale, weights };
enum class GltfLightType : uint8_t { invalid = 0, directional = 1, point = 2, spot = 3 };

// Modes and filters of a meshopt-compressed buffer view.
enum class GltfMeshoptMode : uint8_t { none = 0, attributes = 1, triangles = 2, indices = 3 };
enum class GltfMeshoptFilter : uint8_t { none = 0, octahedral = 1, quaternion = 2, exponential = 3 };

// Components of one element: 1, 2, 3, 4, 4 (mat2), 9, 16; 0 for invalid.
constexpr uint32_t gltf_num_components(GltfType type) {
    switch (type) {
        case GltfType::scalar: return 1;
        case GltfType::vec2: return 2;
        case GltfType::vec3: return 3;
        case GltfType::vec4: return 4;
        case GltfType::mat2: return 4;
        case GltfType::mat3: return 9;
        case GltfType::mat4: return 16;
        default: return 0;
    }
}

// Bytes of one component: 1, 2 or 4; 0 for invalid.
constexpr uint32_t gltf_component_size(GltfComponent component) {
    switch (component) {
        case GltfComponent::i8:
        case GltfComponent::u8: return 1;
        case GltfComponent::i16:
        case GltfComponent::u16: return 2;
        case GltfComponent::u32:
        case GltfComponent::f32: return 4;
        default: return 0;
    }
}

// An extension object the reader does not interpret: its name and its JSON
// text exactly as the file wrote it.
struct GltfExtension {
    std::string name;
    std::string raw;
};

struct GltfBuffer {
    std::string name;
    uint64_t byte_length = 0;  // as declared
    bool has_uri = false;
    std::string uri;           // as written (percent escapes not decoded)
    // The loaded bytes (at least byte_length of them when loaded); empty and
    // `loaded` false until the buffer is loaded. A buffer without URI and
    // data (a meshopt fallback buffer) stays unloaded.
    std::span<const uint8_t> data;
    bool loaded = false;
    // Owner of `data` when the document holds the bytes itself (data URIs,
    // referenced files, decoded blocks); null when `data` points into the
    // file bytes (a .glb binary chunk).
    std::shared_ptr<const std::vector<uint8_t>> storage;
    // EXT_meshopt_compression on the buffer: {"fallback": true}.
    bool meshopt_fallback = false;
    std::vector<GltfExtension> extensions;
};

// EXT_meshopt_compression of a buffer view, as read from the file.
struct GltfMeshoptCompression {
    int32_t buffer = -1;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
    uint64_t byte_stride = 0;
    uint64_t count = 0;
    GltfMeshoptMode mode = GltfMeshoptMode::none;
    GltfMeshoptFilter filter = GltfMeshoptFilter::none;
};

struct GltfBufferView {
    std::string name;
    int32_t buffer = -1;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
    uint64_t byte_stride = 0;  // 0: tightly packed
    uint32_t target = 0;       // 34962 vertex data, 34963 index data, 0 unset
    // EXT_meshopt_compression, read by the parser; the flag is cleared once
    // the view is decoded.
    bool has_meshopt = false;
    GltfMeshoptCompression meshopt;
    std::vector<GltfExtension> extensions;  // KHR_meshopt_compression among them
    // Decoded bytes of a compressed view: when `has_decoded` is set, accessor
    // reads take the view's bytes from here (from offset 0) instead of from
    // the buffer.
    bool has_decoded = false;
    std::vector<uint8_t> decoded;
};

struct GltfSparse {
    uint64_t count = 0;
    int32_t indices_view = -1;
    uint64_t indices_offset = 0;
    GltfComponent indices_component = GltfComponent::invalid;
    int32_t values_view = -1;
    uint64_t values_offset = 0;
};

struct GltfAccessor {
    std::string name;
    int32_t buffer_view = -1;  // -1: all zeros (or sparse values only)
    uint64_t byte_offset = 0;
    uint64_t count = 0;
    // Bytes from one element to the next: the view's stride, or the element
    // size when the view has none.
    uint64_t stride = 0;
    GltfType type = GltfType::invalid;
    GltfComponent component = GltfComponent::invalid;
    bool normalized = false;
    bool has_min = false;
    bool has_max = false;
    float min[16] = {};
    float max[16] = {};
    bool is_sparse = false;
    GltfSparse sparse;
    std::vector<GltfExtension> extensions;
};

struct GltfAttribute {
    std::string name;  // "POSITION", "TEXCOORD_0", "_CUSTOM", ...
    GltfAttributeKind kind = GltfAttributeKind::invalid;
    int32_t set = 0;   // the number after "_" (TEXCOORD_1 is 1); 0 without one
    int32_t accessor = -1;
};

// One entry of KHR_draco_mesh_compression's attribute map: the attribute's
// name and its unique id inside the Draco stream.
struct GltfDracoAttribute {
    std::string name;
    int32_t id = -1;
};

struct GltfDracoCompression {
    int32_t buffer_view = -1;
    std::vector<GltfDracoAttribute> attributes;  // in file order
};

// KHR_materials_variants on a primitive: one mapping of variants to a
// material.
struct GltfVariantMapping {
    int32_t variant = -1;
    int32_t material = -1;
};

struct GltfPrimitive {
    GltfPrimitiveMode mode = GltfPrimitiveMode::triangles;
    std::vector<GltfAttribute> attributes;  // in file order
    int32_t indices = -1;                   // accessor
    int32_t material = -1;
    uint32_t target_count = 0;              // morph targets (not read)
    // KHR_draco_mesh_compression; the flag is cleared once decoded.
    bool has_draco = false;
    GltfDracoCompression draco;
    std::vector<GltfVariantMapping> variant_mappings;  // one per variant named, file order
    std::vector<GltfExtension> extensions;
};

struct GltfMesh {
    std::string name;
    std::vector<GltfPrimitive> primitives;
    std::vector<GltfExtension> extensions;
};

// KHR_texture_transform of a texture view.
struct GltfTextureTransform {
    float offset[2] = {0, 0};
    float rotation = 0;
    float scale[2] = {1, 1};
    bool has_texcoord = false;
    int32_t texcoord = 0;
};

// A material's reference to a texture ("textureInfo" and its kin).
struct GltfTextureView {
    int32_t texture = -1;
    int32_t texcoord = 0;
    float scale = 1;  // normal scale, occlusion strength; 1 elsewhere
    bool has_transform = false;
    GltfTextureTransform transform;
};

struct GltfPbrMetallicRoughness {
    float base_color_factor[4] = {1, 1, 1, 1};
    GltfTextureView base_color_texture;
    float metallic_factor = 1;
    float roughness_factor = 1;
    GltfTextureView metallic_roughness_texture;
};

struct GltfVolume {
    float thickness_factor = 0;
    GltfTextureView thickness_texture;
    float attenuation_distance = 0;  // 0 when the file gives none (infinite)
    float attenuation_color[3] = {1, 1, 1};
};

struct GltfDiffuseTransmission {
    float factor = 0;
    GltfTextureView texture;
    float color_factor[3] = {1, 1, 1};
    GltfTextureView color_texture;
};

struct GltfSheen {
    float color_factor[3] = {0, 0, 0};
    GltfTextureView color_texture;
    float roughness_factor = 0;
    GltfTextureView roughness_texture;
};

struct GltfSpecular {
    float factor = 1;
    GltfTextureView texture;
    float color_factor[3] = {1, 1, 1};
    GltfTextureView color_texture;
};

struct GltfClearcoat {
    float factor = 0;
    GltfTextureView texture;
    float roughness_factor = 0;
    GltfTextureView roughness_texture;
    GltfTextureView normal_texture;
};

struct GltfIridescence {
    float factor = 0;
    GltfTextureView texture;
    float ior = 1.3f;
    float thickness_min = 100;
    float thickness_max = 400;
    GltfTextureView thickness_texture;
};

struct GltfAnisotropy {
    float strength = 0;
    float rotation = 0;
    GltfTextureView texture;
};

struct GltfMaterial {
    std::string name;
    bool has_pbr_metallic_roughness = false;
    GltfPbrMetallicRoughness pbr;
    GltfTextureView normal_texture;
    GltfTextureView occlusion_texture;
    GltfTextureView emissive_texture;
    float emissive_factor[3] = {0, 0, 0};
    GltfAlphaMode alpha_mode = GltfAlphaMode::opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;

    bool has_emissive_strength = false;
    float emissive_strength = 1;
    bool has_ior = false;
    float ior = 1.5f;
    bool has_transmission = false;
    float transmission_factor = 0;
    GltfTextureView transmission_texture;
    bool has_volume = false;
    GltfVolume volume;
    bool has_diffuse_transmission = false;
    GltfDiffuseTransmission diffuse_transmission;
    bool has_sheen = false;
    GltfSheen sheen;
    bool has_specular = false;
    GltfSpecular specular;
    bool has_clearcoat = false;
    GltfClearcoat clearcoat;
    bool has_iridescence = false;
    GltfIridescence iridescence;
    bool has_anisotropy = false;
    GltfAnisotropy anisotropy;
    bool has_dispersion = false;
    float dispersion = 0;

    std::string extras;  // raw JSON text of "extras", empty when absent
    std::vector<GltfExtension> extensions;  // WEBGI_materials_diamond among them
};

struct GltfImage {
    std::string name;
    bool has_uri = false;
    std::string uri;
    int32_t buffer_view = -1;
    std::string mime_type;
    std::vector<GltfExtension> extensions;
};

struct GltfSampler {
    std::string name;
    int32_t mag_filter = 0, min_filter = 0;
    int32_t wrap_s = 10497, wrap_t = 10497;
};

struct GltfTexture {
    std::string name;
    int32_t image = -1;        // "source"
    int32_t sampler = -1;
    int32_t webp_image = -1;   // EXT_texture_webp source
    int32_t basisu_image = -1; // KHR_texture_basisu source
    std::vector<GltfExtension> extensions;
};

struct GltfLight {
    std::string name;
    GltfLightType type = GltfLightType::invalid;
    float color[3] = {1, 1, 1};
    float intensity = 1;
    float range = 0;  // 0: unbounded
    float spot_inner_cone_angle = 0;
    float spot_outer_cone_angle = 0.78539816f;
};

struct GltfNode {
    std::string name;
    int32_t parent = -1;
    std::vector<int32_t> children;
    int32_t mesh = -1;
    int32_t skin = -1;
    int32_t camera = -1;
    int32_t light = -1;  // KHR_lights_punctual
    bool has_matrix = false;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    bool has_translation = false;
    float translation[3] = {0, 0, 0};
    bool has_rotation = false;
    float rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    bool has_scale = false;
    float scale[3] = {1, 1, 1};
    std::vector<GltfExtension> extensions;
};

struct GltfSkin {
    std::string name;
    std::vector<int32_t> joints;  // nodes
    int32_t skeleton = -1;
    int32_t inverse_bind_matrices = -1;  // accessor
};

struct GltfAnimationSampler {
    int32_t input = -1;   // accessor of key times
    int32_t output = -1;  // accessor of values
    GltfInterpolation interpolation = GltfInterpolation::linear;
};

struct GltfAnimationChannel {
    int32_t sampler = -1;  // into the animation's own samplers
    int32_t target_node = -1;
    GltfAnimationPath path = GltfAnimationPath::invalid;
};

struct GltfAnimation {
    std::string name;
    std::vector<GltfAnimationSampler> samplers;
    std::vector<GltfAnimationChannel> channels;
};

struct GltfSceneRecord {
    std::string name;
    std::vector<int32_t> nodes;
};

struct GltfDocument {
    bool binary = false;             // read from a .glb container
    std::string version;             // asset.version
    std::string min_version;         // asset.minVersion
    std::vector<std::string> extensions_used;
    std::vector<std::string> extensions_required;

    std::vector<GltfBuffer> buffers;
    std::vector<GltfBufferView> buffer_views;
    std::vector<GltfAccessor> accessors;
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfImage> images;
    std::vector<GltfSampler> samplers;
    std::vector<GltfTexture> textures;
    std::vector<GltfNode> nodes;
    std::vector<GltfSkin> skins;
    std::vector<GltfAnimation> animations;
    std::vector<GltfSceneRecord> scenes;
    int32_t scene = -1;
    std::vector<GltfLight> lights;             // KHR_lights_punctual
    std::vector<std::string> variant_names;    // KHR_materials_variants (unnamed: "")
    std::vector<GltfExtension> extensions;     // document-level, uninterpreted

    // The .glb binary chunk, empty for a text file or a container without one.
    std::span<const uint8_t> binary_chunk;
};

}  // namespace tarnwick
