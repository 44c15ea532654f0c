#include "tarnwick/wire/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace tarnwick::wire {

uint64_t digest_with_inserted_field(std::size_t position) {
    std::vector<ManifestEntry> entries(layout_manifest().begin(), layout_manifest().end());
    std::size_t first = entries.size(), end = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].record != "settings") continue;
        first = std::min(first, i);
        end = i + 1;
    }
    const std::size_t j = std::min(end - 1, first + std::min(position, end - first));
    const uint32_t remembered = entries[j].offset;
    for (std::size_t i = j; i < end; ++i) entries[i].offset += 4;
    entries[end - 1].size -= 4;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(j),
                   ManifestEntry{"settings", "inserted_field", remembered, 4});
    return layout_digest_of(entries);
}

std::string layout_digest_file_text() {
    return fmt::format(
        "// The committed wire layout digest, generated from the layout manifest\n"
        "// (tarnwick/wire/manifest.h); do not edit by hand. After a layout change run\n"
        "//   cmake --build <build folder> --target regenerate_wire_digest\n"
        "// and commit this file with the change; the build refuses a stale one.\n"
        "#pragma once\n"
        "#define TARNWICK_WIRE_COMMITTED_LAYOUT_DIGEST 0x{:016x}ull\n",
        LAYOUT_DIGEST);
}

}  // namespace tarnwick::wire
