/*
 * Picks the decoder for a mesh file from its first and last bytes, with the file extension as a
 * hint. A caller makes a probe from the bytes and hands it to find, which asks the registered
 * decoders in the order they were added, so that order decides when two would accept the same
 * file. mesh_decoders holds the shared registry of defaults.
 */
#include "tarnwick/mesh_registry.h"

#include <algorithm>

namespace tarnwick {

MeshProbe make_mesh_probe(std::span<const uint8_t> bytes) {
    MeshProbe probe;
    probe.head = bytes.first(std::min(bytes.size(), mesh_probe_head_bytes));
    // A file shorter than the tail length is its own tail, so head and tail may overlap.
    probe.tail = bytes.size() > mesh_probe_tail_bytes - 1 ? bytes.last(mesh_probe_tail_bytes) : bytes;
    probe.total_size = bytes.size();
    return probe;
}

void MeshDecoderRegistry::add(std::unique_ptr<MeshDecoder> decoder) {
    if (decoder) decoders_.push_back(std::move(decoder));
}

namespace {

// Folds ASCII letters only, whatever the locale: "VOX" equals "vox", but ".vox" does not, because
// the lengths differ.
bool same_extension(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The hint sets the order of asking and nothing more: a decoder that lists the extension must
// still accept the probe, and a file with a wrong extension is found by the second pass.
const MeshDecoder* MeshDecoderRegistry::find(const MeshProbe& probe, std::string_view extension_hint) const {
    if (!extension_hint.empty()) {
        for (const auto& decoder : decoders_) {
            const auto extensions = decoder->extensions();
            bool listed = std::any_of(extensions.begin(), extensions.end(),
                                      [&](std::string_view e) { return same_extension(e, extension_hint); });
            if (listed && decoder->sniff(probe)) return decoder.get();
        }
    }
    for (const auto& decoder : decoders_)
        if (decoder->sniff(probe)) return decoder.get();
    return nullptr;
}

std::vector<std::string_view> MeshDecoderRegistry::all_extensions() const {
    std::vector<std::string_view> out;
    for (const auto& decoder : decoders_)
        for (std::string_view e : decoder->extensions()) out.push_back(e);
    return out;
}

void register_default_mesh_decoders(MeshDecoderRegistry& registry) {
    // The mesh importers come first and the splat decoders last; of the
    // voxel and volume decoders (vox, qb, qmo, binvox, sdf, volume, vdb,
    // nvdb, octomap) this build carries MagicaVoxel.
    registry.add(make_vox_decoder());
}

const MeshDecoderRegistry& mesh_decoders() {
    // Filled once, on the first call, and read-only from then on.
    static const MeshDecoderRegistry registry = [] {
        MeshDecoderRegistry r;
        register_default_mesh_decoders(r);
        return r;
    }();
    return registry;
}

}  // namespace tarnwick
