// The rules every change of one vertex's skin influence keeps: at most four
// bones, weights summing to one, locked bones undisturbed and no crumbs of
// weight at or below 0.001; and a vertex's influence read sorted by weight.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct InfluenceEntry {
    int32_t bone = 0;
    float weight = 0;
};

inline constexpr float kInfluenceCrumb = 0.001f;
inline constexpr float kInfluenceTolerance = 1e-6f;

// The slots with a positive weight, in slot order.
std::vector<InfluenceEntry> influence_entries(const SkinInfluence& influence);

// A bone is locked when 0 <= bone < locks.size() and its byte is nonzero.
bool is_locked(std::span<const uint8_t> locks, int32_t bone);

// Sets the bone's weight within the room the locks leave, the other unlocked
// bones making room (or the fallback bone taking what is left); true when
// the influence changed.
bool set_bone_weight(SkinInfluence& influence, int32_t bone, float value, std::span<const uint8_t> locks,
                     int32_t fallback);

// Drops crumbs, cuts to four (the lightest unlocked other than `keep` first),
// scales the free entries so the whole sums to one, sorts heaviest first.
void prune_and_normalize(std::vector<InfluenceEntry>& entries, std::span<const uint8_t> locks, int32_t keep);

// Writes the first four entries; false (influence untouched) when that is
// the same within kInfluenceTolerance.
bool pack_influence(const std::vector<InfluenceEntry>& entries, SkinInfluence& influence);

struct SortedInfluence {
    uint16_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
    uint32_t count = 0;
};
SortedInfluence sorted_influence(const Scene& scene, size_t vertex);
int32_t dominant_bone(const Scene& scene, size_t vertex);

}  // namespace tarnwick
