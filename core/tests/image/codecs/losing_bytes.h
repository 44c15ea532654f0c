// Stands in for a mapped file whose pages go once the decoder says it is
// done with them: the bytes before each reported offset are overwritten, so
// a decoder that reads them again, or reports too far ahead, decodes garbage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick/image/image.h"

namespace tw_test {

struct LosingBytes {
    std::vector<uint8_t> file;
    uint64_t done = 0;
    bool backwards = false;  // an offset went back or past the end

    static void report(void* user, uint64_t offset) {
        auto* self = static_cast<LosingBytes*>(user);
        if (offset < self->done || offset > self->file.size()) {
            self->backwards = true;
            return;
        }
        std::fill(self->file.begin() + ptrdiff_t(self->done), self->file.begin() + ptrdiff_t(offset), 0xA5);
        self->done = offset;
    }
};

// One decode of `file` with every byte it reports done overwritten at once:
// whole when `box` is 0, else fitted in box x box.
struct LostDecode {
    LosingBytes losing;
    tarnwick::Result<tarnwick::Image> image;
};

inline LostDecode decode_losing(const tarnwick::ImageDecoder& decoder, const std::vector<uint8_t>& file,
                                uint32_t box) {
    LosingBytes losing{file};
    tarnwick::DecodeOptions options;
    options.bytes_done = {&LosingBytes::report, &losing};
    tarnwick::Result<tarnwick::Image> image = box ? decoder.decode_scaled(losing.file, box, box, options)
                                                  : decoder.decode(losing.file, options);
    return {std::move(losing), std::move(image)};
}

}  // namespace tw_test
