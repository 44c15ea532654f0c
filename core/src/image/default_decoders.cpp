// The default decoder list, kept apart from the registry so that the
// registry depends on no decoder and no decoder on the registry.
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image_registry.h"

namespace tarnwick {

void register_default_image_decoders(ImageDecoderRegistry& registry) {
    // Lookup order matters: a file two decoders would accept goes to the
    // earlier one. Formats without a decoder in this build are left out.
    registry.add(make_radiance_decoder());
    registry.add(make_pfm_decoder());
    registry.add(make_stb_decoder());
    registry.add(make_exr_decoder());
    registry.add(make_dds_decoder());
    registry.add(make_webp_decoder());
    registry.add(make_gif_decoder());
    registry.add(make_ktx2_decoder());
    registry.add(make_tiff_decoder());
    registry.add(make_bmp_decoder());
    registry.add(make_aseprite_decoder());
    registry.add(make_gcode_decoder());
    registry.add(make_resin_decoder());
    registry.add(make_tiled_decoder());
}

const ImageDecoderRegistry& image_decoders() {
    static const ImageDecoderRegistry registry = [] {
        ImageDecoderRegistry r;
        register_default_image_decoders(r);
        return r;
    }();
    return registry;
}

}  // namespace tarnwick
