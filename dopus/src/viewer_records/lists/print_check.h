// The print check of a model: whether it is a closed solid (edges used by
// one triangle are open, by more than two shared), the volume it encloses
// and the direction it would best rest on the bed. The vertices are welded on
// a grid over the model's bounds first, so that a file that repeats its
// corners per face still counts as closed.
#pragma once

#include <cstdint>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"
#include "viewer_records/lists/print_reductions.h"

namespace tarnwick::dopus {

struct PrintCheck {
    bool measured = false;  // all further fields are 0 when false
    double volume = 0;      // the model's units cubed, absolute
    uint64_t triangles = 0;
    uint64_t open_edges = 0;    // used by exactly one triangle
    uint64_t shared_edges = 0;  // used by more than two
    bool lay_flat_found = false;
    Vec3 lay_flat_direction{0, 0, 0};  // points down onto the bed
    double lay_flat_area = 0;
};

// The check of the scene's triangles, each node's vertex range under its
// world matrix. Unmeasured for no triangles, no vertices, bounds that are
// not valid, more than 4,294,967,295 vertices or more than 50,000,000
// triangles. Logs "print check: N triangles, ..." when measured. The heavy
// loops run through `reductions`.
PrintCheck measure_print(const Scene& scene, const PrintReductions& reductions);
// The same, but running out of memory gives an unmeasured check and the
// warning "print: the model is too large to measure here".
PrintCheck measure_print_guarded(const Scene& scene, const PrintReductions& reductions);

}  // namespace tarnwick::dopus
