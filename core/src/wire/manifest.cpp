#include "tarnwick/wire/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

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

// The opening both digest files share: what they are and how to make them.
constexpr std::string_view kDigestFileHead =
    "// GENERATED - do not hand-edit.\n"
    "//\n"
    "// Regenerate with:\n"
    "//     tarnwick_probe --dump-wire --conformance\n"
    "//\n";

std::string layout_digest_file_text() {
    return std::string(kDigestFileHead) + fmt::format(
        "// which rewrites this file, testdata/wire/conformance.twire and\n"
        "// testdata/wire/conformance.expected.json together, from the field tables in\n"
        "// render_settings and wire.\n"
        "//\n"
        "// wire static_asserts the computed digest against this value, so changing\n"
        "// the wire layout without regenerating this file is a COMPILE ERROR, and\n"
        "// regenerating it is a line in a code review that says \"the wire format\n"
        "// changed\". A regenerated fixture with no stated change is a defect being\n"
        "// laundered.\n"
        "#define TARNWICK_WIRE_COMMITTED_LAYOUT_DIGEST 0x{:016X}ULL\n",
        LAYOUT_DIGEST);
}

std::string helper_digest_file_text() {
    return std::string(kDigestFileHead) + fmt::format(
        "// which writes this file and core/include/tarnwick/wire/wire_digest.inc from the same\n"
        "// number at the same moment. The render helper's wire test asserts that the digest\n"
        "// of the records its request reader reads equals this value, so a layout change\n"
        "// regenerated on the writer's side that the helper was not rebuilt for fails there\n"
        "// rather than shipping as a helper that renders garbage.\n"
        "#pragma once\n"
        "\n"
        "#include <cstdint>\n"
        "\n"
        "namespace tarnwick::render {{\n"
        "inline constexpr uint64_t COMMITTED_LAYOUT_DIGEST = 0x{:016X}ULL;\n"
        "}}  // namespace tarnwick::render\n",
        LAYOUT_DIGEST);
}

}  // namespace tarnwick::wire
