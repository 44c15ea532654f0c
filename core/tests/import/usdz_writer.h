// A usdz package for the tests: stored entries whose data starts on a
// 64-byte boundary (the local header's extra field pads it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace usdz_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

inline Bytes usdz(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes b;
    std::vector<uint32_t> offsets;
    for (const auto& [name, data] : entries) {
        offsets.push_back(uint32_t(b.size()));
        const size_t data_at = b.size() + 30 + name.size();
        const size_t pad = (64 - (data_at + 4) % 64) % 64 + 4;
        put32(b, 0x04034B50);
        put16(b, 20), put16(b, 0), put16(b, 0), put32(b, 0), put32(b, 0);
        put32(b, uint32_t(data.size())), put32(b, uint32_t(data.size()));
        put16(b, uint32_t(name.size())), put16(b, uint32_t(pad));
        b.insert(b.end(), name.begin(), name.end());
        put16(b, 0x1986), put16(b, uint32_t(pad - 4));
        b.resize(b.size() + pad - 4, 0);
        EXPECT_EQ(b.size() % 64, 0u);
        b.insert(b.end(), data.begin(), data.end());
    }
    const uint32_t dir = uint32_t(b.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        put32(b, 0x02014B50);
        put16(b, 20), put16(b, 20), put16(b, 0), put16(b, 0), put32(b, 0), put32(b, 0);
        put32(b, uint32_t(data.size())), put32(b, uint32_t(data.size()));
        put16(b, uint32_t(name.size())), put16(b, 0), put16(b, 0), put16(b, 0), put16(b, 0), put32(b, 0);
        put32(b, offsets[i]);
        b.insert(b.end(), name.begin(), name.end());
    }
    const uint32_t dir_size = uint32_t(b.size()) - dir;
    put32(b, 0x06054B50), put16(b, 0), put16(b, 0), put16(b, uint32_t(entries.size())),
        put16(b, uint32_t(entries.size()));
    put32(b, dir_size), put32(b, dir), put16(b, 0);
    return b;
}

}  // namespace usdz_test
