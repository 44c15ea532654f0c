// The material record of a scene: a plain 640-byte record copied by bytes,
// with exactly the layout of the render request's material record. All
// scalars are 32-bit little-endian; texture indices are signed indices into
// the scene's texture slots, -1 for none. A default-built record holds the
// defaults below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tarnwick {

// Fixes the byte layout of one material and gives code two tables for walking its texture data by
// number instead of by name. The record runs from scalar factors through texture indices and their
// transforms to reserved bytes, and compile-time checks pin where the groups start. Slot i of the
// index table and row i of the transform table describe the same texture, so one loop counter
// below this constant serves both. A texture added to the record has to enter the indices, the
// transforms and both tables at the same position, and this count has to grow with them.
inline constexpr int kMaterialTextureCount = 18;

// Declaration order is the layout. Every member before the trailing byte arrays is four bytes
// wide, so the compiler inserts no padding and each offset is the sum of what comes before. The
// defaults come from the member initialisers, so memory that is merely zeroed is not a default
// material: its texture indices would be 0, which names the first texture slot rather than none,
// and its transform scales would be 0 instead of 1.
struct Material {
    float base_color_r = 0.8f, base_color_g = 0.8f, base_color_b = 0.8f, base_color_a = 1.0f;
    float metallic_factor = 0, roughness_factor = 0.5f, normal_scale = 1.0f, occlusion_strength = 1.0f;
    float emissive_r = 0, emissive_g = 0, emissive_b = 0, emissive_strength = 1.0f;
    uint32_t alpha_mode = 0;
    float alpha_cutoff = 0.5f;
    // A flag held in a full 32-bit word. A bool would take one byte and leave three padding bytes
    // before the next float, with no defined value for code that copies or compares raw bytes. The
    // default is on.
    uint32_t double_sided = 1;
    float transmission_factor = 0, ior = 1.5f, thickness_factor = 0;
    // Infinity is a legitimate stored value here, not an error mark, so a check that demands
    // finite floats must exempt this field. Dividing a finite number by it gives 0, whereas
    // infinity times 0 or infinity minus infinity gives NaN.
    float attenuation_distance = std::numeric_limits<float>::infinity();
    float attenuation_r = 1, attenuation_g = 1, attenuation_b = 1;
    float diffuse_transmission_factor = 0;
    // White is the neutral tint: multiplying by 1 in each channel changes nothing.
    float diffuse_transmission_r = 1, diffuse_transmission_g = 1, diffuse_transmission_b = 1;
    float sheen_color_r = 0, sheen_color_g = 0, sheen_color_b = 0, sheen_roughness_factor = 0;
    float specular_factor = 1.0f, specular_color_r = 1, specular_color_g = 1, specular_color_b = 1;
    float clearcoat_factor = 0, clearcoat_roughness_factor = 0, clearcoat_normal_scale = 1.0f;
    // The strength defaults to 0 while the parameters beside it do not, so setting
    // iridescence_factor alone leaves a record with an index of 1.3 and a thickness range of 100
    // to 400.
    float iridescence_factor = 0, iridescence_ior = 1.3f;
    float iridescence_thickness_min = 100, iridescence_thickness_max = 400;
    float anisotropy_strength = 0, anisotropy_rotation = 0, dispersion = 0;
    // Texture indices into the scene's textures, -1 for none.
    int32_t base_color_texture = -1;
    int32_t metallic_roughness_texture = -1;
    int32_t normal_texture = -1;
    int32_t occlusion_texture = -1;
    int32_t emissive_texture = -1;
    int32_t thickness_texture = -1;
    int32_t diffuse_transmission_texture = -1;
    int32_t diffuse_transmission_color_texture = -1;
    int32_t sheen_color_texture = -1;
    int32_t sheen_roughness_texture = -1;
    int32_t specular_texture = -1;
    int32_t specular_color_texture = -1;
    int32_t clearcoat_texture = -1;
    int32_t clearcoat_roughness_texture = -1;
    int32_t clearcoat_normal_texture = -1;
    int32_t iridescence_texture = -1;
    int32_t iridescence_thickness_texture = -1;
    // Slot 17, the last index, at byte 244. The first transform follows directly at 248.
    int32_t anisotropy_texture = -1;
    // One texture transform per index above, in the same order.
    float base_color_uv_offset_x = 0, base_color_uv_offset_y = 0, base_color_uv_rotation = 0;
    // With the two offsets and the rotation above, this completes a 20-byte group of five floats
    // that each texture repeats. The defaults, offset 0, rotation 0 and scale 1, form the
    // identity, so an untouched group leaves texture coordinates as they are.
    float base_color_uv_scale_x = 1, base_color_uv_scale_y = 1;
    float metallic_roughness_uv_offset_x = 0, metallic_roughness_uv_offset_y = 0, metallic_roughness_uv_rotation = 0;
    float metallic_roughness_uv_scale_x = 1, metallic_roughness_uv_scale_y = 1;
    float normal_uv_offset_x = 0, normal_uv_offset_y = 0, normal_uv_rotation = 0;
    float normal_uv_scale_x = 1, normal_uv_scale_y = 1;
    float occlusion_uv_offset_x = 0, occlusion_uv_offset_y = 0, occlusion_uv_rotation = 0;
    float occlusion_uv_scale_x = 1, occlusion_uv_scale_y = 1;
    float emissive_uv_offset_x = 0, emissive_uv_offset_y = 0, emissive_uv_rotation = 0;
    float emissive_uv_scale_x = 1, emissive_uv_scale_y = 1;
    float thickness_uv_offset_x = 0, thickness_uv_offset_y = 0, thickness_uv_rotation = 0;
    float thickness_uv_scale_x = 1, thickness_uv_scale_y = 1;
    float diffuse_transmission_uv_offset_x = 0, diffuse_transmission_uv_offset_y = 0, diffuse_transmission_uv_rotation = 0;
    float diffuse_transmission_uv_scale_x = 1, diffuse_transmission_uv_scale_y = 1;
    float diffuse_transmission_color_uv_offset_x = 0, diffuse_transmission_color_uv_offset_y = 0, diffuse_transmission_color_uv_rotation = 0;
    float diffuse_transmission_color_uv_scale_x = 1, diffuse_transmission_color_uv_scale_y = 1;
    float sheen_color_uv_offset_x = 0, sheen_color_uv_offset_y = 0, sheen_color_uv_rotation = 0;
    float sheen_color_uv_scale_x = 1, sheen_color_uv_scale_y = 1;
    float sheen_roughness_uv_offset_x = 0, sheen_roughness_uv_offset_y = 0, sheen_roughness_uv_rotation = 0;
    float sheen_roughness_uv_scale_x = 1, sheen_roughness_uv_scale_y = 1;
    float specular_uv_offset_x = 0, specular_uv_offset_y = 0, specular_uv_rotation = 0;
    float specular_uv_scale_x = 1, specular_uv_scale_y = 1;
    float specular_color_uv_offset_x = 0, specular_color_uv_offset_y = 0, specular_color_uv_rotation = 0;
    float specular_color_uv_scale_x = 1, specular_color_uv_scale_y = 1;
    float clearcoat_uv_offset_x = 0, clearcoat_uv_offset_y = 0, clearcoat_uv_rotation = 0;
    float clearcoat_uv_scale_x = 1, clearcoat_uv_scale_y = 1;
    float clearcoat_roughness_uv_offset_x = 0, clearcoat_roughness_uv_offset_y = 0, clearcoat_roughness_uv_rotation = 0;
    float clearcoat_roughness_uv_scale_x = 1, clearcoat_roughness_uv_scale_y = 1;
    float clearcoat_normal_uv_offset_x = 0, clearcoat_normal_uv_offset_y = 0, clearcoat_normal_uv_rotation = 0;
    float clearcoat_normal_uv_scale_x = 1, clearcoat_normal_uv_scale_y = 1;
    float iridescence_uv_offset_x = 0, iridescence_uv_offset_y = 0, iridescence_uv_rotation = 0;
    float iridescence_uv_scale_x = 1, iridescence_uv_scale_y = 1;
    float iridescence_thickness_uv_offset_x = 0, iridescence_thickness_uv_offset_y = 0, iridescence_thickness_uv_rotation = 0;
    float iridescence_thickness_uv_scale_x = 1, iridescence_thickness_uv_scale_y = 1;
    float anisotropy_uv_offset_x = 0, anisotropy_uv_offset_y = 0, anisotropy_uv_rotation = 0;
    float anisotropy_uv_scale_x = 1, anisotropy_uv_scale_y = 1;
    // Zero-filled so that a default-built record has the same bytes each time. A field placed here
    // must shrink the array by its own size to keep the total: one float at byte 608 would leave
    // 20 reserved bytes.
    uint8_t reserved[24] = {};
    // Brings the record from byte 632 up to 640. It is an explicit member, so its bytes are
    // initialised and are not left to the compiler.
    uint8_t pad[8] = {};
};

// Catches a member added or removed without compensation. It cannot notice two members of equal
// size trading places, which is why offsets are checked as well.
static_assert(sizeof(Material) == 640);
// Trivial copyability is what makes a bytewise copy of the record valid, and standard layout is
// what guarantees offsetof for the checks below. A virtual function, a std::string member or a mix
// of public and private fields would break one or both.
static_assert(std::is_trivially_copyable_v<Material> && std::is_standard_layout_v<Material>);
static_assert(offsetof(Material, base_color_r) == 0);
static_assert(offsetof(Material, metallic_factor) == 16);
static_assert(offsetof(Material, emissive_r) == 32);
static_assert(offsetof(Material, alpha_mode) == 48);
static_assert(offsetof(Material, alpha_cutoff) == 52);
static_assert(offsetof(Material, double_sided) == 56);
static_assert(offsetof(Material, transmission_factor) == 60);
// A check per group start narrows a layout error to the group before it. Order inside a group
// rests on the declarations alone: attenuation_g and attenuation_b could be swapped and these
// checks would still pass.
static_assert(offsetof(Material, attenuation_distance) == 72);
static_assert(offsetof(Material, attenuation_r) == 76);
static_assert(offsetof(Material, diffuse_transmission_factor) == 88);
static_assert(offsetof(Material, sheen_color_r) == 104);
static_assert(offsetof(Material, specular_factor) == 120);
static_assert(offsetof(Material, clearcoat_factor) == 136);
static_assert(offsetof(Material, iridescence_factor) == 148);
static_assert(offsetof(Material, anisotropy_strength) == 164);
static_assert(offsetof(Material, dispersion) == 172);
// The 44 scalars before this point take 44 x 4 = 176 bytes.
static_assert(offsetof(Material, base_color_texture) == 176);
// 176 + 68 = 244, so exactly 17 four-byte indices precede the last one.
static_assert(offsetof(Material, anisotropy_texture) == 176 + 17 * 4);
static_assert(offsetof(Material, base_color_uv_offset_x) == 248);
// One transform past 248, which confirms the 20-byte stride.
static_assert(offsetof(Material, metallic_roughness_uv_offset_x) == 268);
// 248 + 340 = 588, the start of the eighteenth transform.
static_assert(offsetof(Material, anisotropy_uv_offset_x) == 248 + 17 * 20);
// 588 + 16 = 604, the last float. It ends at 608, where the reserved bytes begin.
static_assert(offsetof(Material, anisotropy_uv_scale_y) == 604);
static_assert(offsetof(Material, reserved) == 608);
static_assert(offsetof(Material, pad) == 632);

// The 18 texture indices of a material in record order, for code that walks
// them all (validation, remapping on merge).
inline constexpr int32_t Material::*kMaterialTextureSlots[kMaterialTextureCount] = {
    &Material::base_color_texture,
    &Material::metallic_roughness_texture,
    &Material::normal_texture,
    &Material::occlusion_texture,
    &Material::emissive_texture,
    &Material::thickness_texture,
    &Material::diffuse_transmission_texture,
    &Material::diffuse_transmission_color_texture,
    &Material::sheen_color_texture,
    &Material::sheen_roughness_texture,
    &Material::specular_texture,
    &Material::specular_color_texture,
    &Material::clearcoat_texture,
    &Material::clearcoat_roughness_texture,
    &Material::clearcoat_normal_texture,
    &Material::iridescence_texture,
    &Material::iridescence_thickness_texture,
    &Material::anisotropy_texture,
};

// Each row lists offset x, offset y, rotation, scale x and scale y, in the order of the record.
// For a material m, m.*kMaterialUvTransforms[1][3] reads metallic_roughness_uv_scale_x, at byte
// 268 + 12 = 280, and belongs to kMaterialTextureSlots[1]. The entries all have the same type, so
// the compiler accepts swapped ones. A row left out also compiles, because the array size is fixed
// and the remaining entries become null member pointers, which must not be dereferenced.
inline constexpr float Material::*kMaterialUvTransforms[kMaterialTextureCount][5] = {
    {&Material::base_color_uv_offset_x, &Material::base_color_uv_offset_y, &Material::base_color_uv_rotation,
     &Material::base_color_uv_scale_x, &Material::base_color_uv_scale_y},
    {&Material::metallic_roughness_uv_offset_x, &Material::metallic_roughness_uv_offset_y, &Material::metallic_roughness_uv_rotation,
     &Material::metallic_roughness_uv_scale_x, &Material::metallic_roughness_uv_scale_y},
    {&Material::normal_uv_offset_x, &Material::normal_uv_offset_y, &Material::normal_uv_rotation,
     &Material::normal_uv_scale_x, &Material::normal_uv_scale_y},
    {&Material::occlusion_uv_offset_x, &Material::occlusion_uv_offset_y, &Material::occlusion_uv_rotation,
     &Material::occlusion_uv_scale_x, &Material::occlusion_uv_scale_y},
    {&Material::emissive_uv_offset_x, &Material::emissive_uv_offset_y, &Material::emissive_uv_rotation,
     &Material::emissive_uv_scale_x, &Material::emissive_uv_scale_y},
    {&Material::thickness_uv_offset_x, &Material::thickness_uv_offset_y, &Material::thickness_uv_rotation,
     &Material::thickness_uv_scale_x, &Material::thickness_uv_scale_y},
    {&Material::diffuse_transmission_uv_offset_x, &Material::diffuse_transmission_uv_offset_y, &Material::diffuse_transmission_uv_rotation,
     &Material::diffuse_transmission_uv_scale_x, &Material::diffuse_transmission_uv_scale_y},
    {&Material::diffuse_transmission_color_uv_offset_x, &Material::diffuse_transmission_color_uv_offset_y, &Material::diffuse_transmission_color_uv_rotation,
     &Material::diffuse_transmission_color_uv_scale_x, &Material::diffuse_transmission_color_uv_scale_y},
    {&Material::sheen_color_uv_offset_x, &Material::sheen_color_uv_offset_y, &Material::sheen_color_uv_rotation,
     &Material::sheen_color_uv_scale_x, &Material::sheen_color_uv_scale_y},
    {&Material::sheen_roughness_uv_offset_x, &Material::sheen_roughness_uv_offset_y, &Material::sheen_roughness_uv_rotation,
     &Material::sheen_roughness_uv_scale_x, &Material::sheen_roughness_uv_scale_y},
    {&Material::specular_uv_offset_x, &Material::specular_uv_offset_y, &Material::specular_uv_rotation,
     &Material::specular_uv_scale_x, &Material::specular_uv_scale_y},
    {&Material::specular_color_uv_offset_x, &Material::specular_color_uv_offset_y, &Material::specular_color_uv_rotation,
     &Material::specular_color_uv_scale_x, &Material::specular_color_uv_scale_y},
    {&Material::clearcoat_uv_offset_x, &Material::clearcoat_uv_offset_y, &Material::clearcoat_uv_rotation,
     &Material::clearcoat_uv_scale_x, &Material::clearcoat_uv_scale_y},
    {&Material::clearcoat_roughness_uv_offset_x, &Material::clearcoat_roughness_uv_offset_y, &Material::clearcoat_roughness_uv_rotation,
     &Material::clearcoat_roughness_uv_scale_x, &Material::clearcoat_roughness_uv_scale_y},
    {&Material::clearcoat_normal_uv_offset_x, &Material::clearcoat_normal_uv_offset_y, &Material::clearcoat_normal_uv_rotation,
     &Material::clearcoat_normal_uv_scale_x, &Material::clearcoat_normal_uv_scale_y},
    {&Material::iridescence_uv_offset_x, &Material::iridescence_uv_offset_y, &Material::iridescence_uv_rotation,
     &Material::iridescence_uv_scale_x, &Material::iridescence_uv_scale_y},
    {&Material::iridescence_thickness_uv_offset_x, &Material::iridescence_thickness_uv_offset_y, &Material::iridescence_thickness_uv_rotation,
     &Material::iridescence_thickness_uv_scale_x, &Material::iridescence_thickness_uv_scale_y},
    {&Material::anisotropy_uv_offset_x, &Material::anisotropy_uv_offset_y, &Material::anisotropy_uv_rotation,
     &Material::anisotropy_uv_scale_x, &Material::anisotropy_uv_scale_y},
};

}  // namespace tarnwick
