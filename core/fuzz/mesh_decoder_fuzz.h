// One mesh decoder fed arbitrary bytes under a budget: sniff, then decode.
// A decoded scene must keep its triangles whole and their indices within its
// vertices (or carry splats instead); anything else aborts. The fuzzers add
// the checks of their own format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick::fuzz {

// The decoder `make` returns, made once (per maker) with logging off.
template <auto make>
const MeshDecoder& quiet_mesh_decoder() {
    static const std::unique_ptr<MeshDecoder> decoder = [] {
        set_log_threshold(log_off);
        return make();
    }();
    return *decoder;
}

inline Result<Scene> decode_checked(const MeshDecoder& decoder, const uint8_t* data, size_t size,
                                    MeshBudget& budget) {
    std::span<const uint8_t> bytes(data, size);
    decoder.sniff(make_mesh_probe(bytes));
    // No model folder: the files a model names are never read.
    Result<Scene> r = decoder.decode(bytes, "", budget, nullptr, nullptr);
    if (r.ok()) {
        const Scene& s = r.value();
        if (s.indices.size() % 3) std::abort();
        for (uint32_t i : s.indices)
            if (i >= s.positions.size() && s.splats.positions.empty()) std::abort();
    }
    return r;
}

}  // namespace tarnwick::fuzz
