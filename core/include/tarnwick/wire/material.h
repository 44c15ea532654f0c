// The 640-byte MaterialRecord (glTF metallic-roughness parameters with the
// KHR material extensions and one texture transform a slot) and the 48-byte
// TextureRecord of the request's materials section. The same 640-byte block is
// what a scene material keeps, so importers fill it and the writer copies it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "tarnwick/scene/material.h"

namespace tarnwick::wire {

// Ties the material and texture parts of a request to fixed byte layouts at compile time. One
// field list names each material field with its offset and size; it is expanded here into asserts
// against the scene's struct, and again in the layout manifest, whose digest travels in every
// request header. A material refers to textures by index, with -1 for an empty slot, and each
// texture record says where its texels lie or leaves them out and goes by key. The slot count is
// built into the list: 18 indices fill bytes 176 to 247, and 18 transforms of 20 bytes fill 248 to
// 607.
inline constexpr uint32_t MATERIAL_TEXTURE_SLOTS = 18;
// A full table of 512 records of 48 bytes takes 24576 bytes, before any texels.
inline constexpr uint32_t MAX_WIRE_TEXTURES = 512;
// The head, the 640-byte and the 48-byte records are all multiples of 16 bytes, so laid end to end
// from the section's start they keep every record on a 16-byte offset.
inline constexpr uint32_t MATERIALS_HEAD_BYTES = 16;

// The scene's Material is this record: importers fill it and the writer copies
// it unchanged. The field list below pins its layout to the wire's.
using MaterialRecord = ::tarnwick::Material;
// The record crosses to the other process as raw bytes, so a member such as a string or vector in
// the scene's Material must stop the build here.
static_assert(std::is_trivially_copyable_v<MaterialRecord>);

// Entries must stay in offset order without gaps, because the manifest walks them from 0 and
// expects to end at 640. Names, offsets and sizes all feed the layout digest, so even a rename
// changes it and needs the committed digest regenerated. Slot k's transform starts at 248 + 20k,
// in the same slot order as the indices: anisotropy, slot 17, has its index at 244 and its
// transform at 588. A new 4-byte field could take offset 608, with reserved cut to 20 bytes at 612
// in the struct too, and LAYOUT_MANIFEST_ENTRIES raised by one.
#define TARNWICK_WIRE_MATERIAL_FIELDS(X) \
    X(base_color_r, 0, 4) \
    X(base_color_g, 4, 4) \
    X(base_color_b, 8, 4) \
    X(base_color_a, 12, 4) \
    X(metallic_factor, 16, 4) \
    X(roughness_factor, 20, 4) \
    X(normal_scale, 24, 4) \
    X(occlusion_strength, 28, 4) \
    X(emissive_r, 32, 4) \
    X(emissive_g, 36, 4) \
    X(emissive_b, 40, 4) \
    X(emissive_strength, 44, 4) \
    X(alpha_mode, 48, 4) \
    X(alpha_cutoff, 52, 4) \
    X(double_sided, 56, 4) \
    X(transmission_factor, 60, 4) \
    X(ior, 64, 4) \
    X(thickness_factor, 68, 4) \
    X(attenuation_distance, 72, 4) \
    X(attenuation_r, 76, 4) \
    X(attenuation_g, 80, 4) \
    X(attenuation_b, 84, 4) \
    X(diffuse_transmission_factor, 88, 4) \
    X(diffuse_transmission_r, 92, 4) \
    X(diffuse_transmission_g, 96, 4) \
    X(diffuse_transmission_b, 100, 4) \
    X(sheen_color_r, 104, 4) \
    X(sheen_color_g, 108, 4) \
    X(sheen_color_b, 112, 4) \
    X(sheen_roughness_factor, 116, 4) \
    X(specular_factor, 120, 4) \
    X(specular_color_r, 124, 4) \
    X(specular_color_g, 128, 4) \
    X(specular_color_b, 132, 4) \
    X(clearcoat_factor, 136, 4) \
    X(clearcoat_roughness_factor, 140, 4) \
    X(clearcoat_normal_scale, 144, 4) \
    X(iridescence_factor, 148, 4) \
    X(iridescence_ior, 152, 4) \
    X(iridescence_thickness_min, 156, 4) \
    X(iridescence_thickness_max, 160, 4) \
    X(anisotropy_strength, 164, 4) \
    X(anisotropy_rotation, 168, 4) \
    X(dispersion, 172, 4) \
    X(base_color_texture, 176, 4) \
    X(metallic_roughness_texture, 180, 4) \
    X(normal_texture, 184, 4) \
    X(occlusion_texture, 188, 4) \
    X(emissive_texture, 192, 4) \
    X(thickness_texture, 196, 4) \
    X(diffuse_transmission_texture, 200, 4) \
    X(diffuse_transmission_color_texture, 204, 4) \
    X(sheen_color_texture, 208, 4) \
    X(sheen_roughness_texture, 212, 4) \
    X(specular_texture, 216, 4) \
    X(specular_color_texture, 220, 4) \
    X(clearcoat_texture, 224, 4) \
    X(clearcoat_roughness_texture, 228, 4) \
    X(clearcoat_normal_texture, 232, 4) \
    X(iridescence_texture, 236, 4) \
    X(iridescence_thickness_texture, 240, 4) \
    X(anisotropy_texture, 244, 4) \
    X(base_color_uv_offset_x, 248, 4) \
    X(base_color_uv_offset_y, 252, 4) \
    X(base_color_uv_rotation, 256, 4) \
    X(base_color_uv_scale_x, 260, 4) \
    X(base_color_uv_scale_y, 264, 4) \
    X(metallic_roughness_uv_offset_x, 268, 4) \
    X(metallic_roughness_uv_offset_y, 272, 4) \
    X(metallic_roughness_uv_rotation, 276, 4) \
    X(metallic_roughness_uv_scale_x, 280, 4) \
    X(metallic_roughness_uv_scale_y, 284, 4) \
    X(normal_uv_offset_x, 288, 4) \
    X(normal_uv_offset_y, 292, 4) \
    X(normal_uv_rotation, 296, 4) \
    X(normal_uv_scale_x, 300, 4) \
    X(normal_uv_scale_y, 304, 4) \
    X(occlusion_uv_offset_x, 308, 4) \
    X(occlusion_uv_offset_y, 312, 4) \
    X(occlusion_uv_rotation, 316, 4) \
    X(occlusion_uv_scale_x, 320, 4) \
    X(occlusion_uv_scale_y, 324, 4) \
    X(emissive_uv_offset_x, 328, 4) \
    X(emissive_uv_offset_y, 332, 4) \
    X(emissive_uv_rotation, 336, 4) \
    X(emissive_uv_scale_x, 340, 4) \
    X(emissive_uv_scale_y, 344, 4) \
    X(thickness_uv_offset_x, 348, 4) \
    X(thickness_uv_offset_y, 352, 4) \
    X(thickness_uv_rotation, 356, 4) \
    X(thickness_uv_scale_x, 360, 4) \
    X(thickness_uv_scale_y, 364, 4) \
    X(diffuse_transmission_uv_offset_x, 368, 4) \
    X(diffuse_transmission_uv_offset_y, 372, 4) \
    X(diffuse_transmission_uv_rotation, 376, 4) \
    X(diffuse_transmission_uv_scale_x, 380, 4) \
    X(diffuse_transmission_uv_scale_y, 384, 4) \
    X(diffuse_transmission_color_uv_offset_x, 388, 4) \
    X(diffuse_transmission_color_uv_offset_y, 392, 4) \
    X(diffuse_transmission_color_uv_rotation, 396, 4) \
    X(diffuse_transmission_color_uv_scale_x, 400, 4) \
    X(diffuse_transmission_color_uv_scale_y, 404, 4) \
    X(sheen_color_uv_offset_x, 408, 4) \
    X(sheen_color_uv_offset_y, 412, 4) \
    X(sheen_color_uv_rotation, 416, 4) \
    X(sheen_color_uv_scale_x, 420, 4) \
    X(sheen_color_uv_scale_y, 424, 4) \
    X(sheen_roughness_uv_offset_x, 428, 4) \
    X(sheen_roughness_uv_offset_y, 432, 4) \
    X(sheen_roughness_uv_rotation, 436, 4) \
    X(sheen_roughness_uv_scale_x, 440, 4) \
    X(sheen_roughness_uv_scale_y, 444, 4) \
    X(specular_uv_offset_x, 448, 4) \
    X(specular_uv_offset_y, 452, 4) \
    X(specular_uv_rotation, 456, 4) \
    X(specular_uv_scale_x, 460, 4) \
    X(specular_uv_scale_y, 464, 4) \
    X(specular_color_uv_offset_x, 468, 4) \
    X(specular_color_uv_offset_y, 472, 4) \
    X(specular_color_uv_rotation, 476, 4) \
    X(specular_color_uv_scale_x, 480, 4) \
    X(specular_color_uv_scale_y, 484, 4) \
    X(clearcoat_uv_offset_x, 488, 4) \
    X(clearcoat_uv_offset_y, 492, 4) \
    X(clearcoat_uv_rotation, 496, 4) \
    X(clearcoat_uv_scale_x, 500, 4) \
    X(clearcoat_uv_scale_y, 504, 4) \
    X(clearcoat_roughness_uv_offset_x, 508, 4) \
    X(clearcoat_roughness_uv_offset_y, 512, 4) \
    X(clearcoat_roughness_uv_rotation, 516, 4) \
    X(clearcoat_roughness_uv_scale_x, 520, 4) \
    X(clearcoat_roughness_uv_scale_y, 524, 4) \
    X(clearcoat_normal_uv_offset_x, 528, 4) \
    X(clearcoat_normal_uv_offset_y, 532, 4) \
    X(clearcoat_normal_uv_rotation, 536, 4) \
    X(clearcoat_normal_uv_scale_x, 540, 4) \
    X(clearcoat_normal_uv_scale_y, 544, 4) \
    X(iridescence_uv_offset_x, 548, 4) \
    X(iridescence_uv_offset_y, 552, 4) \
    X(iridescence_uv_rotation, 556, 4) \
    X(iridescence_uv_scale_x, 560, 4) \
    X(iridescence_uv_scale_y, 564, 4) \
    X(iridescence_thickness_uv_offset_x, 568, 4) \
    X(iridescence_thickness_uv_offset_y, 572, 4) \
    X(iridescence_thickness_uv_rotation, 576, 4) \
    X(iridescence_thickness_uv_scale_x, 580, 4) \
    X(iridescence_thickness_uv_scale_y, 584, 4) \
    X(anisotropy_uv_offset_x, 588, 4) \
    X(anisotropy_uv_offset_y, 592, 4) \
    X(anisotropy_uv_rotation, 596, 4) \
    X(anisotropy_uv_scale_x, 600, 4) \
    X(anisotropy_uv_scale_y, 604, 4) \
    X(reserved, 608, 24) \
    X(pad, 632, 8)

// Catches a member added behind pad, which the per-field asserts below would not notice since they
// see listed fields alone.
static_assert(sizeof(MaterialRecord) == 640);
// Emits two asserts an entry, with the field's name as the message: X(ior, 64, 4) demands that ior
// lies at 64 and takes 4 bytes. Types are not compared, so swapping a float for an int32_t of the
// same size passes here and leaves the digest unchanged.
#define TARNWICK_WIRE_PIN_MATERIAL(field, off, size)                  \
    static_assert(offsetof(MaterialRecord, field) == (off), #field); \
    static_assert(sizeof(MaterialRecord::field) == (size), #field);
// Takes no semicolon, since each expansion already ends in one.
TARNWICK_WIRE_MATERIAL_FIELDS(TARNWICK_WIRE_PIN_MATERIAL)
#undef TARNWICK_WIRE_PIN_MATERIAL

// Slot k's texture index lives at 176 + 4k.
inline constexpr std::size_t MATERIAL_TEXTURE_INDEX_OFFSET = 176;
// The 18 texture indices in slot order (-1 = none).
std::array<int32_t, MATERIAL_TEXTURE_SLOTS> texture_slots(const MaterialRecord& material);

// Texel data: width x height RGBA8 texels, rows top to bottom.
struct TextureRecord {
    // Rows are width * 4 bytes with no padding between them, as byte_size leaves no room for any.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;  // 0 sRGB-encoded colour, 1 linear
    // Being 32 bits wide, it can only reach texels that start within the section's first 4 GiB.
    uint32_t byte_offset = 0;  // from the materials section's start; 0 when not carried
    // A 256 x 128 texture gives 131072. The product must fit 32 bits: 16384 x 16384 does, at
    // 1073741824, while 32768 x 32768 comes to 2^32, which would wrap to 0 and read as a texture
    // without texels.
    uint32_t byte_size = 0;    // width * height * 4, or 0 when named by key alone
    uint32_t source_width = 0;
    uint32_t source_height = 0;
    uint32_t flags = 0;  // 0..3
    // Two 32-bit words rather than one 64-bit member keep the whole record at 4-byte alignment.
    uint32_t key_lo = 0;
    uint32_t key_hi = 0;
    // Named and zeroed, so that bytes 40 to 47 have a defined value when the record is copied or
    // hashed as raw memory.
    uint32_t pad0 = 0;
    uint32_t pad1 = 0;
};
static_assert(sizeof(TextureRecord) == 48);
// TextureRecord is not among the manifest's six records, so changing it does not move the layout
// digest. These asserts pin each member instead; swapping width and height, for instance, would
// keep the size at 48 and fail only here.
static_assert(offsetof(TextureRecord, width) == 0);
static_assert(offsetof(TextureRecord, height) == 4);
static_assert(offsetof(TextureRecord, format) == 8);
static_assert(offsetof(TextureRecord, byte_offset) == 12);
static_assert(offsetof(TextureRecord, byte_size) == 16);
static_assert(offsetof(TextureRecord, source_width) == 20);
static_assert(offsetof(TextureRecord, source_height) == 24);
static_assert(offsetof(TextureRecord, flags) == 28);
static_assert(offsetof(TextureRecord, key_lo) == 32);
static_assert(offsetof(TextureRecord, key_hi) == 36);
static_assert(offsetof(TextureRecord, pad0) == 40);
static_assert(offsetof(TextureRecord, pad1) == 44);

}  // namespace tarnwick::wire
