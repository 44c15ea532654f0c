// QOI pictures of arbitrary bytes, under a ceiling of a megapixel.
#include <cstdlib>

#include "tarnwick/image/codecs/qoi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnwick::QoiPicture picture;
    const std::string error = tarnwick::qoi_decode(tarnwick::ByteView(data, size), 1u << 20, picture);
    if (error.empty() && picture.pixels.size() != size_t(picture.width) * picture.height * 4) std::abort();
    return 0;
}
