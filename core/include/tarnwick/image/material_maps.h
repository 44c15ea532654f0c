// A user's floor material from its pictures: the albedo with optional
// roughness ("_rough") and normal ("_normal") pictures beside it, decoded,
// cut to one centred square no larger than a cap, and packed into two 8-bit
// PNG files the renderer reads as a floor: albedo (sRGB) with roughness in
// alpha, and the normal's X and Y as stored. Also the value conversions the
// packing and the gobo pictures share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/image_registry.h"

namespace tarnwick {

struct MaterialMaps {
    std::vector<uint8_t> albedo_roughness;  // PNG, side x side, RGBA
    std::vector<uint8_t> normal;            // PNG, side x side, grey and alpha (X, Y)
    uint32_t side = 0;
};

// Only the albedo can fail the call ("cannot decode the albedo map: ...");
// an absent (empty), unreadable or differently sized roughness or normal
// map gives `default_roughness` or the flat normal (128, 128) everywhere.
Result<MaterialMaps> decode_material_maps(const ImageDecoderRegistry& registry, ByteView albedo,
                                          ByteView roughness, ByteView normal, uint32_t cap,
                                          float default_roughness);

// One map: decoded, its values as stored (data maps) or read as sRGB
// (colour maps) with transfer 0, and fitted by fit_map_size. A picture whose
// header declares more than picture_pixel_limit pixels is refused before any
// pixel is decoded, and a larger one than the cap needs is decoded scaled.
// Errors: "cannot decode the NAME map: " and the registry's text.
Result<Image> decode_material_map(const ImageDecoderRegistry& registry, ByteView bytes, bool data_map,
                                  uint32_t cap, std::string_view name);

// The centred square of side min(width, height); an odd excess leaves the
// extra row or column at the bottom or right.
Image crop_to_square(const Image& image);
// crop_to_square, then shrunk to cap x cap when larger (never enlarged).
Image fit_map_size(const Image& image, uint32_t cap);
// Every channel rewritten as stored in the file (data) or as linear from
// sRGB-read values (colour), then transfer 0.
void to_map_values(Image& image, bool data_map);

float srgb_to_linear(float x);
float linear_to_srgb(float x);
// Back to the file's encoding: negatives to 0, then gamma 2.2 (t = 1), sRGB
// (t = 2) or unchanged; values above 1 are not clamped for t 0 and 1.
float encode_transfer(float x, uint32_t transfer);
// Clamped to 0..1, times 255, rounded half to even.
uint8_t unit_to_byte(float x);

// FNV-1a 64 from 0x14650FB0739D0383 over the bytes; never 0.
uint64_t map_bytes_hash(ByteView bytes);

}  // namespace tarnwick
