// Feeds arbitrary bits to the fax decoder in each mode; the first bytes pick
// the width, the rows and the options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tarnwick/image/codecs/fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t width = uint32_t(data[0] | data[1] << 8) % 4096;
    const uint32_t rows = data[2] % 64;
    const int mode = data[3] % 3;
    std::vector<uint8_t> out;
    tarnwick::decode_fax_block({data + 4, size - 4}, width, rows, mode, data[3] >> 2 & 1, data[3] >> 3 & 1, out);
    if (out.size() != size_t(rows) * ((width + 7) / 8)) std::abort();
    return 0;
}
