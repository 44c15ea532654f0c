// Before a sprite sheet renders: the clip moments that become its frame
// columns, the box the model fills over them, the camera of each direction
// (regular directions turn the yaw by whole fractions of a turn; the poles
// look from straight above and below), the largest zoom at which the model
// stays inside every cell less a margin from every direction, and where the
// model's ground point lands in a cell. Also the orthographic sizing shot
// templates use to frame a box at a pitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/templates/sprite_records.h"

namespace tarnwick::dopus {

// The clip time of frame i of n over a clip of `length` seconds. A loop
// samples n moments that never repeat its start (i mod n) x T / n; a clip
// that does not loop puts its first and last frames at both ends. 0 when n
// is 0 or the length is not above 0.
float frame_sample_time(uint32_t index, uint32_t count, float length, bool loops);

// The union of the model's posed boxes at the times (invalid boxes skipped);
// the scene's static bounds when none was valid.
Bounds sampled_bounds(const Scene& scene, size_t clip, std::span<const float> times);

// The orbit of direction `direction`: the base turned about the up axis by
// direction / regular of a whole turn (the other way for a Y-up model, and
// again with `reversed`), its follow angle turned alike; the pole after the
// regular directions looks from straight above, the next from below.
OrbitPose direction_camera(const OrbitPose& base, uint8_t up_axis, const SpriteGrid& grid, uint32_t direction,
                           bool reversed);

// True when at `zoom`, from every direction of the grid, the eight corners
// of the box project into the cell and lie at least the margin inside it.
bool cell_fits_at(const Bounds& box, uint8_t up_axis, const SpriteGrid& grid, const OrbitPose& base, bool reversed,
                  float fov, uint32_t projection, float margin, float zoom);
// The largest zoom that fits (searched by halving, doubling and 32 steps of
// bisection): 1 for an invalid box or a cell of 0, 2^-24 when nothing fits.
// The margin is held to half the cell less half a pixel.
float fit_cell_scale(const Bounds& box, uint8_t up_axis, const SpriteGrid& grid, const OrbitPose& base,
                     bool reversed, float fov, uint32_t projection, uint32_t margin_px);

// The box's ground point: its centre at the floor of the up axis; the
// origin for an invalid box.
Vec3 pivot_point(const Bounds& box, uint8_t up_axis);
// The point in pixels of a cell x cell view (top-left origin); (0, 0) when
// it does not project.
std::pair<float, float> project_pivot(const Camera& view, uint32_t cell, const Vec3& point);

// Orthographic sizing of shot templates: the half width a box can show at
// any yaw and its half height seen at `pitch`; (0, 0) for an invalid box.
std::pair<float, float> box_view_extent(const Bounds& box, uint8_t up_axis, float pitch);
// The orthographic half height needed to show the box at `aspect` with a 2%
// margin, paired with the box's half height at the pitch; (0, 0) for none.
std::pair<float, float> fit_half_height(const Bounds& box, uint8_t up_axis, float pitch, float aspect);
// A given half height over the needed one; 1 when either is not above 0.
float view_scale_ratio(const Bounds& box, uint8_t up_axis, float pitch, float half_height, float aspect);

}  // namespace tarnwick::dopus
