// The zip reader over arbitrary bytes: opening, finding, extracting with a
// limit, and listing names from the tail.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick/base/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    tarnwick::ZipArchive archive;
    archive.open(bytes);
    std::vector<uint8_t> out;
    for (const tarnwick::ZipEntry& e : archive.entries()) {
        if (archive.find(e.name) == nullptr) __builtin_trap();
        if (archive.read_entry(e, 1 << 20, out).empty() && out.size() != e.uncompressed_size) __builtin_trap();
    }
    size_t tail = size / 2;
    tarnwick::list_zip_names(bytes.subspan(size - tail), size);
    return 0;
}
