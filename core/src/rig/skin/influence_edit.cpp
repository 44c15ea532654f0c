/*
 * Reads and edits the bone influences of one vertex, which are stored in four slots. An edit goes
 * through a loose list: set_bone_weight unpacks the slots, shares the remaining weight among the
 * bones that are not locked, lets prune_and_normalize cut and rescale the list, and has
 * pack_influence write it back when it differs enough. sorted_influence and dominant_bone take the
 * same list for reading and change nothing.
 */
#include "tarnwick/rig/skin/influence_edit.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

// Slots whose weight is zero, negative or not a number are left out, so later steps see only bones
// that really pull.
std::vector<InfluenceEntry> influence_entries(const SkinInfluence& influence) {
    std::vector<InfluenceEntry> out;
    for (int i = 0; i < 4; ++i)
        if (influence.weights[i] > 0) out.push_back({influence.bones[i], influence.weights[i]});
    return out;
}

// A bone past the end of the lock list counts as unlocked, so an empty list locks nothing.
bool is_locked(std::span<const uint8_t> locks, int32_t bone) {
    return bone >= 0 && size_t(bone) < locks.size() && locks[size_t(bone)] != 0;
}

// Cuts the list to four and rescales it towards a sum of one, holding `keep` and the locked bones
// still as long as another bone can give way.
void prune_and_normalize(std::vector<InfluenceEntry>& e, std::span<const uint8_t> locks, int32_t keep) {
    e.erase(std::remove_if(e.begin(), e.end(), [](const InfluenceEntry& x) { return !(x.weight > kInfluenceCrumb); }),
            e.end());
    // Six entries can arrive: four locked ones, the fallback and the edited bone.
    while (e.size() > 4) {
        auto lightest = [&](bool spare_locked) {
            size_t best = e.size();
            for (size_t i = 0; i < e.size(); ++i) {
                if (e[i].bone == keep || (spare_locked && is_locked(locks, e[i].bone))) continue;
                if (best == e.size() || e[i].weight < e[best].weight) best = i;
            }
            return best;
        };
        size_t victim = lightest(true);
        // Locked bones are given up only when nothing else but `keep` is left to drop.
        if (victim == e.size()) victim = lightest(false);
        if (victim == e.size()) break;
        e[victim] = e.back();
        e.pop_back();
    }
    double fixed = 0, free = 0;
    for (const InfluenceEntry& x : e) {
        if (x.bone == keep || is_locked(locks, x.bone))
            fixed += x.weight;
        else
            free += x.weight;
    }
    // With `keep` at 0.6 and two free bones at 0.3 each, the scale is 0.4 / 0.6, so each free bone
    // ends at 0.2.
    if (free > 0) {
        const double scale = std::max(0.0, 1.0 - fixed) / free;
        for (InfluenceEntry& x : e)
            if (x.bone != keep && !is_locked(locks, x.bone)) x.weight = float(x.weight * scale);
    } else {
        // Without free weight, `keep` itself must fill the gap: beside a locked 0.2 it goes from
        // 0.7 to 0.8.
        double locked = 0, unlocked = 0;
        for (const InfluenceEntry& x : e) (is_locked(locks, x.bone) ? locked : unlocked) += x.weight;
        if (unlocked > 0) {
            const double scale = std::max(0.0, 1.0 - locked) / unlocked;
            for (InfluenceEntry& x : e)
                if (!is_locked(locks, x.bone)) x.weight = float(x.weight * scale);
        }
    }
    std::stable_sort(e.begin(), e.end(), [](const InfluenceEntry& a, const InfluenceEntry& b) { return a.weight > b.weight; });
}

// Compares slot by slot, so a changed order of bones counts as a change too. Returns false and
// leaves `influence` untouched when the two agree within the tolerance.
bool pack_influence(const std::vector<InfluenceEntry>& entries, SkinInfluence& influence) {
    SkinInfluence packed;
    for (size_t i = 0; i < std::min<size_t>(4, entries.size()); ++i) {
        packed.bones[i] = uint16_t(entries[i].bone);
        packed.weights[i] = entries[i].weight;
    }
    bool same = true;
    for (int i = 0; i < 4 && same; ++i)
        same = packed.bones[i] == influence.bones[i] &&
               std::fabs(packed.weights[i] - influence.weights[i]) <= kInfluenceTolerance;
    if (same) return false;
    influence = packed;
    return true;
}

bool set_bone_weight(SkinInfluence& influence, int32_t bone, float value, std::span<const uint8_t> locks,
                     int32_t fallback) {
    if (bone < 0 || is_locked(locks, bone)) return false;
    std::vector<InfluenceEntry> e = influence_entries(influence);
    auto at = std::find_if(e.begin(), e.end(), [&](const InfluenceEntry& x) { return x.bone == bone; });
    // An index is kept because the push_back of the fallback may move the entries and leave an
    // iterator dangling.
    const ptrdiff_t i = at == e.end() ? -1 : at - e.begin();
    float sum_free = 0, sum_locked = 0;
    for (ptrdiff_t k = 0; k < ptrdiff_t(e.size()); ++k) {
        if (k == i) continue;
        (is_locked(locks, e[size_t(k)].bone) ? sum_locked : sum_free) += e[size_t(k)].weight;
    }
    const float avail = std::max(0.0f, 1.0f - sum_locked);
    float w = value > avail ? avail : (value < 0 ? 0.0f : value);
    if (sum_free > 0) {
        // With 0.2 locked and 0.4 free, setting the bone to 0.6 leaves 0.2 for the others, so they
        // are halved.
        const float scale = (avail - w) / sum_free;
        for (ptrdiff_t k = 0; k < ptrdiff_t(e.size()); ++k)
            if (k != i && !is_locked(locks, e[size_t(k)].bone)) e[size_t(k)].weight *= scale;
    } else if (avail - w > kInfluenceCrumb) {
        // A bone alone at 1.0 and set to 0.3 hands 0.7 to the fallback; with no usable fallback it
        // stays at 1.0.
        if (fallback < 0 || fallback == bone || is_locked(locks, fallback))
            w = avail;
        else
            e.push_back({fallback, avail - w});
    }
    if (i >= 0)
        e[size_t(i)].weight = w;
    else
        e.push_back({bone, w});
    prune_and_normalize(e, locks, bone);
    return pack_influence(e, influence);
}

SortedInfluence sorted_influence(const Scene& scene, size_t vertex) {
    SortedInfluence out;
    if (vertex >= scene.skin.size()) return out;
    std::vector<InfluenceEntry> e = influence_entries(scene.skin[vertex]);
    std::stable_sort(e.begin(), e.end(), [](const InfluenceEntry& a, const InfluenceEntry& b) { return a.weight > b.weight; });
    for (size_t i = 0; i < e.size(); ++i) {
        out.bones[i] = uint16_t(e[i].bone);
        out.weights[i] = e[i].weight;
    }
    out.count = uint32_t(e.size());
    return out;
}

// Equal weights go to the earlier slot, as the sort is stable; -1 means no influence.
int32_t dominant_bone(const Scene& scene, size_t vertex) {
    const SortedInfluence s = sorted_influence(scene, vertex);
    return s.count ? int32_t(s.bones[0]) : -1;
}

}  // namespace tarnwick
