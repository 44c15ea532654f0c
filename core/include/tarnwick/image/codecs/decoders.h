// Factories of the picture decoders this library carries, one a format; the
// default registry lists them in its lookup order.
#pragma once

#include <memory>

#include "tarnwick/image/image.h"

namespace tarnwick {

std::unique_ptr<ImageDecoder> make_radiance_decoder();  // "radiance": .hdr .pic
std::unique_ptr<ImageDecoder> make_pfm_decoder();       // "pfm": .pfm
std::unique_ptr<ImageDecoder> make_stb_decoder();       // "stb": .png .jpg .jpeg .tga
std::unique_ptr<ImageDecoder> make_exr_decoder();       // "exr": .exr
std::unique_ptr<ImageDecoder> make_dds_decoder();       // "dds": .dds
std::unique_ptr<ImageDecoder> make_webp_decoder();      // "webp": .webp
std::unique_ptr<ImageDecoder> make_gif_decoder();       // "gif": .gif
std::unique_ptr<ImageDecoder> make_ktx2_decoder();      // "ktx2": .ktx2 .basis
std::unique_ptr<ImageDecoder> make_tiff_decoder();      // "tiff": .tif .tiff
std::unique_ptr<ImageDecoder> make_bmp_decoder();       // "bmp": .bmp
std::unique_ptr<ImageDecoder> make_aseprite_decoder();  // "aseprite": .aseprite .ase
// The preview picture a 3D-printer file carries.
std::unique_ptr<ImageDecoder> make_gcode_decoder();  // "gcode": .gcode .gco .bgcode
std::unique_ptr<ImageDecoder> make_resin_decoder();  // "resin": .ctb .cbddlp .photon .goo
// Tile maps drawn in software, their pictures read beside the map (see
// tile_map_source.h).
std::unique_ptr<ImageDecoder> make_tiled_decoder();  // "tiled": .tmx .ldtk

}  // namespace tarnwick
