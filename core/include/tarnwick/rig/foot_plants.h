// Foot plants: the stretches of a clip in which a foot stands still near the
// ground, and holding a foot at one world position over such a stretch by
// solving its leg as a joint chain, blended in and out over a few frames.
// Heights are the coordinate along the scene's up axis.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct FootPlant {
    int32_t joint = -1;  // bone index of the foot
    uint32_t first_frame = 0;
    uint32_t last_frame = 0;  // inclusive
    Vec3 position;            // where the foot is held
};

struct PlantDetectSettings {
    float speed_factor = 0.05f;   // body heights per second that still count as standing
    float height_factor = 0.06f;  // body heights above the lowest foot point still on the ground
    uint32_t min_frames = 3;      // fewest frames that make a plant
};

// Plants of each foot in the order of `feet`, each in frame order. Empty for
// a skeleton without height or a clip of fewer than 2 frames or no duration.
std::vector<FootPlant> detect_foot_plants(const Scene& scene, const AnimClip& clip, std::span<const int32_t> feet,
                                          const PlantDetectSettings& settings);

// Holds each plant's foot at its position with a leg of `chain_length`
// bones, fading over `blend_frames` frames on each side; returns the frames
// inside plant stretches in which the leg reached the plant. Changes nothing
// for a clip whose poses do not cover every bone of every frame.
uint64_t hold_foot_plants(const Scene& scene, AnimClip& clip, std::span<const FootPlant> plants, int32_t chain_length,
                          uint32_t blend_frames);

// z of the point in a Z-up scene, else y.
float up_coordinate(const Vec3& point, const Scene& scene);

// The highest minus the lowest bone height of the rest pose.
float rest_height(const Scene& scene);

// The bone's world position at every frame; empty for an index that is not a
// bone or a clip whose poses do not cover every frame.
std::vector<Vec3> joint_world_track(const Scene& scene, const AnimClip& clip, int32_t bone);

// Per coordinate the element at index n / 2 of the sorted values; (0, 0, 0)
// for no points.
Vec3 median_position(std::span<const Vec3> points);

// 1 inside the plant, a smoothstep over `blend` frames outside it, else 0.
float plant_weight(uint32_t frame, const FootPlant& plant, uint32_t blend);

// Normalised linear blend along the shorter arc.
Vec4 quat_nlerp(const Vec4& a, const Vec4& b, float t);

}  // namespace tarnwick
