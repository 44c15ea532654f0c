// The codec library's zip reader over arbitrary bytes: the directory, every
// stored entry through its window, and whole-archive lookups of the names.
#include <cstddef>
#include <cstdint>

#include "tarnwick/codecs/zip/zip.h"

using namespace tarnwick::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> archive{data, size};
    ZipCentral central;
    (void)read_central(archive, 0, central);
    for (int64_t i = 0; i < central.count && i < 64; ++i) {
        const ZipEntry& e = central.entries[i];
        std::span<const uint8_t> bytes;
        std::span<const uint8_t> window = entry_window(archive, e);
        if (entry_bytes(window, e.local_offset, e, bytes).empty() &&
            (bytes.data() < data || bytes.data() + bytes.size() > data + size))
            __builtin_trap();
        ScratchArena scratch;
        std::span<const uint8_t> found;
        bool ok = zip_entry(archive, e.name, scratch, found);
        if (ok && found.size() > zip_entry_max) __builtin_trap();
    }
    central.free();
    return 0;
}
