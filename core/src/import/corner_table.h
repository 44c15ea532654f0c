// The vertex of each distinct face corner while a reader bakes indexed
// faces: a key of a corner's indices (position, normal, coordinates, ...)
// maps to the vertex made for it. One flat array probed linearly: a node
// map's allocation per corner and the frees at its end cost more than the
// rest of a large mesh's bake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarnwick {

template <typename Key, typename Hash>
class CornerTable {
public:
    // `expected` distinct corners fit before the first growth.
    explicit CornerTable(size_t expected = 0) { rebuild(expected < 32 ? 64 : round_up(expected * 2)); }

    // The vertex of `key`, and true when it was not there and now holds
    // `vertex`.
    std::pair<uint32_t, bool> try_emplace(const Key& key, uint32_t vertex) {
        if ((used_ + 1) * 2 > slots_.size()) rebuild(slots_.size() * 2);
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.vertex == empty) {
                s = Slot{key, vertex};
                ++used_;
                return {vertex, true};
            }
            if (s.key == key) return {s.vertex, false};
        }
    }

    size_t size() const { return used_; }

private:
    static constexpr uint32_t empty = UINT32_MAX;  // no vertex index reaches it
    struct Slot {
        Key key{};
        uint32_t vertex = empty;
    };

    // The hash's top bits after one more multiply: the keys' hashes mix
    // their high bits best, and consecutive indices then spread.
    size_t home(const Key& key) const {
        return size_t((uint64_t(Hash{}(key)) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    static size_t round_up(size_t n) {
        size_t size = 64;
        while (size < n) size *= 2;
        return size;
    }

    void rebuild(size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots_);
        mask_ = size - 1;
        shift_ = 64;
        for (size_t n = size; n > 1; n /= 2) --shift_;
        for (const Slot& s : old) {
            if (s.vertex == empty) continue;
            size_t i = home(s.key);
            while (slots_[i].vertex != empty) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 64;
    size_t used_ = 0;
};

}  // namespace tarnwick
