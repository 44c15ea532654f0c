// Fonts for the font codec's tests: the installed DejaVu Sans and Inter
// (read from the system's font folder, through the Z: drive under wine), an
// independent reader of a few table fields, and a builder of small synthetic
// faces for the cases no real font shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tarnwick/codecs/font/abi.h"

namespace font_test {

// An opened face, closed when it goes.
struct Face {
    ::FontHandle* h;
    explicit Face(const std::vector<uint8_t>& b, int32_t face = 0)
        : h(::tf_open(b.data(), int64_t(b.size()), face)) {}
    ~Face() { ::tf_close(h); }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
};

// The bytes of /usr/share/fonts/truetype/<relative>; empty when missing.
inline std::vector<uint8_t> system_font(const std::string& relative) {
    for (const std::string& root : {std::string("/usr/share/fonts/truetype/"), std::string("Z:/usr/share/fonts/truetype/")}) {
        std::FILE* f = std::fopen((root + relative).c_str(), "rb");
        if (!f) continue;
        std::vector<uint8_t> bytes;
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
        return bytes;
    }
    return {};
}

inline const std::vector<uint8_t>& dejavu() {
    static const std::vector<uint8_t> bytes = system_font("dejavu/DejaVuSans.ttf");
    return bytes;
}
inline const std::vector<uint8_t>& inter() {
    static const std::vector<uint8_t> bytes = system_font("inter-vf/Inter.var.ttf");
    return bytes;
}

inline uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
inline int32_t bes16(const std::vector<uint8_t>& b, size_t at) { return int16_t(be16(b, at)); }
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The table directory of a single font: tag text to (offset, length).
inline std::map<std::string, std::pair<uint32_t, uint32_t>> directory(const std::vector<uint8_t>& b) {
    std::map<std::string, std::pair<uint32_t, uint32_t>> t;
    for (uint32_t i = 0, n = be16(b, 4); i < n; ++i) {
        const size_t r = 12 + 16 * i;
        t[std::string(reinterpret_cast<const char*>(&b[r]), 4)] = {be32(b, r + 8), be32(b, r + 12)};
    }
    return t;
}

// The bounding box a glyph's 'glyf' header states; false for an empty glyph.
struct GlyfBox {
    int32_t contours, x_min, y_min, x_max, y_max;
};
inline bool glyf_box(const std::vector<uint8_t>& b, uint32_t glyph, GlyfBox& box) {
    auto t = directory(b);
    const bool long_loca = bes16(b, t["head"].first + 50) == 1;
    const uint32_t loca = t["loca"].first;
    const uint32_t start = long_loca ? be32(b, loca + 4 * glyph) : 2 * be16(b, loca + 2 * glyph);
    const uint32_t end = long_loca ? be32(b, loca + 4 * glyph + 4) : 2 * be16(b, loca + 2 * glyph + 2);
    if (start == end) return false;
    const size_t at = t["glyf"].first + start;
    box = {bes16(b, at), bes16(b, at + 2), bes16(b, at + 4), bes16(b, at + 6), bes16(b, at + 8)};
    return true;
}

// Big-endian byte writing.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& tag(const char* t) { return u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]); }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    size_t size() const { return b.size(); }
    void put16(size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    }
};

// A small TrueType face: `glyphs` glyph outlines (raw 'glyf' records, empty
// for none), code points 'A' onwards mapped to glyphs 1 onwards by one
// format-4 segment, every advance 500 + 10 x glyph on 1000 units per em, and
// any extra tables (GSUB, GPOS, kern, ...).
struct FaceRecipe {
    std::vector<std::vector<uint8_t>> glyphs = std::vector<std::vector<uint8_t>>(4);
    std::map<std::string, std::vector<uint8_t>> extra;
    int hmetrics = 0;  // 0: one per glyph
    uint32_t units_per_em = 1000;
};

inline std::vector<uint8_t> build_face(const FaceRecipe& recipe) {
    const uint32_t n = uint32_t(recipe.glyphs.size());
    std::map<std::string, std::vector<uint8_t>> tables = recipe.extra;
    Bytes head;
    head.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(recipe.units_per_em);
    while (head.size() < 50) head.u8(0);
    head.u16(1).u16(0);  // long loca
    tables["head"] = head.b;
    tables["maxp"] = Bytes().u32(0x00005000).u16(n).b;
    const uint32_t hm = recipe.hmetrics ? uint32_t(recipe.hmetrics) : n;
    Bytes hhea;
    hhea.u32(0x00010000).u16(800).u16(0xFF38).u16(90);  // ascender 800, descender -200, line gap 90
    while (hhea.size() < 34) hhea.u8(0);
    hhea.u16(hm);
    tables["hhea"] = hhea.b;
    Bytes hmtx;
    for (uint32_t g = 0; g < hm; ++g) hmtx.u16(500 + 10 * g).u16(0);
    for (uint32_t g = hm; g < n; ++g) hmtx.u16(0);
    tables["hmtx"] = hmtx.b;
    Bytes glyf, loca;
    for (const auto& g : recipe.glyphs) {
        loca.u32(uint32_t(glyf.size()));
        glyf.raw(g);
        while (glyf.size() % 4) glyf.u8(0);
    }
    loca.u32(uint32_t(glyf.size()));
    tables["glyf"] = glyf.b;
    tables["loca"] = loca.b;
    // cmap: one format-4 subtable, segment 'A'.. to glyphs 1.., then 0xFFFF.
    const uint32_t last = 'A' + (n > 1 ? n - 2 : 0);
    Bytes sub;
    sub.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0);
    sub.u16(last).u16(0xFFFF).u16(0).u16('A').u16(0xFFFF).u16(uint16_t(1 - 'A')).u16(1).u16(0).u16(0);
    tables["cmap"] = Bytes().u16(0).u16(1).u16(3).u16(1).u32(12).raw(sub.b).b;

    Bytes out;
    out.u32(0x00010000).u16(uint16_t(tables.size())).u16(0).u16(0).u16(0);
    size_t offset = 12 + 16 * tables.size();
    std::vector<uint8_t> body;
    for (const auto& [name, data] : tables) {
        out.tag(name.c_str()).u32(0).u32(uint32_t(offset + body.size())).u32(uint32_t(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        while (body.size() % 4) body.push_back(0);
    }
    return out.raw(body).b;
}

// A simple glyph of one contour through the given points (all on the curve
// unless `on` says otherwise), coordinates as 16-bit deltas.
inline std::vector<uint8_t> simple_glyph_record(const std::vector<std::pair<int, int>>& points,
                                                const std::vector<int>& on = {}) {
    Bytes g;
    g.u16(1).u16(0).u16(0).u16(0).u16(0);
    g.u16(uint32_t(points.size() - 1)).u16(0);
    for (size_t i = 0; i < points.size(); ++i) g.u8(on.empty() || on[i] ? 1 : 0);
    int px = 0, py = 0;
    for (auto [x, y] : points) {
        g.u16(uint16_t(x - px));
        px = x;
    }
    for (auto [x, y] : points) {
        g.u16(uint16_t(y - py));
        py = y;
    }
    return g.b;
}

// A composite glyph of `count` copies of `component`, each at offset (dx, dy).
inline std::vector<uint8_t> composite_record(uint32_t component, int count, int dx = 0, int dy = 0) {
    Bytes g;
    g.u16(0xFFFF).u16(0).u16(0).u16(0).u16(0);
    for (int i = 0; i < count; ++i) g.u16(0x0003 | (i + 1 < count ? 0x0020 : 0)).u16(component).u16(uint16_t(dx)).u16(uint16_t(dy));
    return g.b;
}

// A GSUB or GPOS header with one script `script`, whose default language
// system lists features `listed` (and `required`, 0xFFFF for none), over
// the given features (tag, lookup indices) and lookups (raw lookup tables).
struct Layout {
    const char* script = "latn";
    uint32_t required = 0xFFFF;
    std::vector<uint32_t> listed;
    std::vector<std::pair<const char*, std::vector<uint32_t>>> features;
    std::vector<std::vector<uint8_t>> lookups;
};

inline std::vector<uint8_t> build_layout(const Layout& l) {
    Bytes scripts;  // ScriptList: one record, script table, LangSys
    scripts.u16(1).tag(l.script).u16(8);
    scripts.u16(4).u16(0);  // script: defaultLangSys at +4, no other LangSys
    scripts.u16(0).u16(l.required).u16(uint32_t(l.listed.size()));
    for (uint32_t i : l.listed) scripts.u16(i);
    Bytes features;
    features.u16(uint32_t(l.features.size()));
    size_t table_at = 2 + 6 * l.features.size();
    Bytes tables;
    for (const auto& [t, lookups] : l.features) {
        features.tag(t).u16(uint32_t(table_at + tables.size()));
        tables.u16(0).u16(uint32_t(lookups.size()));
        for (uint32_t k : lookups) tables.u16(k);
    }
    features.raw(tables.b);
    Bytes lookups;
    lookups.u16(uint32_t(l.lookups.size()));
    size_t at = 2 + 2 * l.lookups.size();
    for (const auto& lk : l.lookups) {
        lookups.u16(uint32_t(at));
        at += lk.size();
    }
    for (const auto& lk : l.lookups) lookups.raw(lk);
    Bytes out;
    const uint32_t s = 10, f = s + uint32_t(scripts.size()), k = f + uint32_t(features.size());
    out.u32(0x00010000).u16(s).u16(f).u16(k).raw(scripts.b).raw(features.b).raw(lookups.b);
    return out.b;
}

// A lookup of `type` with one subtable (raw bytes, offset 8 from the lookup).
inline std::vector<uint8_t> lookup(uint32_t type, const std::vector<uint8_t>& subtable) {
    return Bytes().u16(type).u16(0).u16(1).u16(8).raw(subtable).b;
}

// A single substitution (format 1) of `glyph` by glyph + delta.
inline std::vector<uint8_t> single_delta(uint32_t glyph, int delta) {
    return Bytes().u16(1).u16(6).u16(uint16_t(delta)).u16(1).u16(1).u16(glyph).b;
}

// A single substitution (format 2) of `glyph` by `to`.
inline std::vector<uint8_t> single_array(uint32_t glyph, uint32_t to) {
    return Bytes().u16(2).u16(8).u16(1).u16(to).u16(1).u16(1).u16(glyph).b;
}

// A pair adjustment (format 1) of one pair with an XAdvance value.
inline std::vector<uint8_t> pair_kern(uint32_t left, uint32_t right, int value) {
    // PosFormat, coverage at 12, valueFormat1 XAdvance, valueFormat2 none,
    // one PairSet at 18 after the coverage (6 bytes).
    return Bytes().u16(1).u16(12).u16(4).u16(0).u16(1).u16(18).u16(1).u16(1).u16(left).u16(1).u16(right).u16(uint16_t(value)).b;
}

}  // namespace font_test
