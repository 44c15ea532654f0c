// Levels of detail of a large model: a mesh simplifier that collapses each
// vertex onto a neighbour (a half-edge collapse, so surviving vertices keep
// their position and attributes) in the order of a quadric error while
// material seams, open borders and thin gaps between materials stay, and the
// chain of simplified copies built with it, with the choice of a level for a
// view and a byte budget.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::lod {

// A plane's error quadric: A = w n n^T (xx, xy, xz, yy, yz, zz), b = w d n,
// c = w d^2, and the weight w.
struct Quadric {
    double a[6] = {};
    double b[3] = {};
    double c = 0;
    double weight = 0;
};

// The simplifier's state for one scene: prepared once, then driven to
// coarser and coarser thresholds; a level can be extracted after each.
struct SimplifierState {
    std::vector<uint32_t> corners;    // three per triangle
    std::vector<uint32_t> materials;  // per triangle
    std::vector<uint32_t> parts;      // per triangle: the node whose range holds it, or UINT32_MAX
    // Per vertex.
    std::vector<double> positions;  // x, y, z normalised into the model's box
    std::vector<Quadric> quadrics;
    std::vector<int32_t> representative, next;  // the weld ring of equal positions
    std::vector<uint8_t> locked, frozen, touched;
    std::vector<int32_t> group;                 // material group, -1 for none
    std::vector<int32_t> partner0, partner1;    // border partners, -1 for none
    std::vector<float> gap;                     // to the nearest vertex of another material across
    std::vector<int32_t> target;                // collapse target of this pass, -1 for none
    std::vector<uint32_t> adjacency_offsets;    // vertex v's triangles are
    std::vector<uint32_t> adjacency;            // adjacency[offsets[v] .. offsets[v + 1])
    double scale = 0;      // 1 / diagonal
    double diagonal = 0;   // of the model's box
    double max_error = 0;  // the largest collapse cost accepted so far, in box diagonals
    bool joined = false;   // unconnected facets joined at equal places; levels unconnected again

    size_t triangle_count() const { return corners.size() / 3; }
};

// False when the scene has no positions or triangles, an index past its
// positions, a box diagonal of 0, or would need 4 GiB of state.
bool prepare_simplifier(SimplifierState& state, const Scene& scene);

// Collapse passes for one threshold (in box diagonals); false only when
// `cancel` asked to stop (checked before each pass).
bool simplify_to(SimplifierState& state, double threshold, CancelCheck cancel, void* user);

// A scene of the surviving triangles, in order, with the vertices they use
// renumbered on first use; materials, bones, clips and nodes (their ranges
// recomputed) are the source's.
Scene extract_level(const SimplifierState& state, const Scene& source);

// A simplified copy and its largest accepted collapse error in model units.
struct Level {
    Scene scene;
    float error = 0;
};

// Levels finest first, built once per model in the background and then
// shared; the mutex guards the level in use (see use_lod_level).
struct Chain {
    std::vector<Level> levels;
    bool stopped = false;  // cancelled, or levels dropped for the memory ceiling
    // The source scene's revision and id when the build started: a chain
    // with either unlike the shown scene's was built from another version.
    uint64_t source_revision = 0;
    uint64_t source_scene_id = 0;
    std::mutex mutex;
};

// The geometry cost of a scene: (triangles + 3 x vertices) x 16 bytes.
uint64_t scene_geometry_bytes(const Scene& scene);

// Up to twelve levels, each at least 30% lighter than the last kept one,
// within 384 MiB together; skinned scenes get none.
void build_lod_chain(Chain& chain, const Scene& source, CancelCheck cancel, void* user);

// The coarsest level whose error projects to at most `tolerance` pixels on a
// viewport `viewport_height` tall, or -1 (the source). A current level
// (`current`, -2 for none) finer than the answer is kept while the view
// allows it at half the tolerance, or always with `keep_current`.
int lod_level_for_view(const Chain& chain, const Bounds& box, const Camera& camera, uint32_t viewport_height,
                       int current, bool keep_current, float tolerance);

// The finest level that fits `budget` bytes (the coarsest when none does);
// -1 for no budget or a source that fits.
int lod_level_for_budget(const Chain& chain, const Scene& source, uint64_t budget);

// The level in use while the guard lives: it has borrowed the source's
// textures, its scene id and view values, its node transforms and its
// one-frame pose clips, and the chain's mutex is held.
class LodUse {
public:
    LodUse() = default;
    LodUse(LodUse&& other) noexcept;
    LodUse& operator=(LodUse&& other) noexcept;
    LodUse(const LodUse&) = delete;
    LodUse& operator=(const LodUse&) = delete;
    ~LodUse();

    Scene* source = nullptr;
    Scene* level = nullptr;  // null when the source itself is shown
    int index = -1;
    bool budget_limited = false;  // the budget forced a coarser level than the view asked for
    bool over_budget = false;     // a non-zero budget is still exceeded by what is shown

private:
    friend LodUse use_lod_level(Scene& source, Chain& chain, const Camera& camera, uint32_t viewport_height,
                                float tolerance, int current, bool keep_current, uint64_t budget);
    friend void restore_swapped_textures(LodUse& use);
    std::unique_lock<std::mutex> lock_;
};

LodUse use_lod_level(Scene& source, Chain& chain, const Camera& camera, uint32_t viewport_height,
                     float tolerance, int current, bool keep_current, uint64_t budget);

// Gives the borrowed textures back to the source (the guard's end).
void restore_swapped_textures(LodUse& use);

}  // namespace tarnwick::lod
