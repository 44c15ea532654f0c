// Builds MagicaVoxel files for the tests: a MAIN chunk whose children are the
// chunks added in order, numbers little-endian, DICTs as counted pairs.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tw_vox {

using Bytes = std::vector<uint8_t>;
using Dict = std::vector<std::pair<std::string, std::string>>;
// The bytes go out in this order in voxels(), so each coordinate is limited to 0 to 255, while
// size() takes wider values.
struct Voxel {
    uint8_t x, y, z, index;
};

// Keeps the low 32 bits, lowest byte first: 150 gives 96 00 00 00 in hex and -1 gives FF FF FF FF.
// The 64-bit parameter lets sizes and unsigned colours pass without a cast.
inline void put_i32(Bytes& out, int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
// The length counts bytes; no terminator or padding follows, so an empty string is four zero
// bytes.
inline void put_string(Bytes& out, const std::string& s) {
    put_i32(out, static_cast<int64_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
// Pairs keep the caller's order and repeated keys are written as given. An empty dictionary is
// just a zero count.
inline void put_dict(Bytes& out, const Dict& dict) {
    put_i32(out, static_cast<int64_t>(dict.size()));
    for (const auto& [k, v] : dict) {
        put_string(out, k);
        put_string(out, v);
    }
}

class VoxWriter {
public:
    explicit VoxWriter(int version = 150) : version_(version) {}

    // A chunk with the given content; `declared` overrides the content size.
    VoxWriter& chunk(const char* id, const Bytes& content, int64_t declared = -1) {
        // Copies exactly four characters, so id must have at least that many.
        children_.insert(children_.end(), id, id + 4);
        // Only the size field changes; the content is still written whole. Declaring 100 for 12
        // bytes makes the header disagree with the data, and 0 counts as an override too.
        put_i32(children_, declared >= 0 ? declared : static_cast<int64_t>(content.size()));
        // No chunk written here has children of its own.
        put_i32(children_, 0);
        children_.insert(children_.end(), content.begin(), content.end());
        return *this;
    }
    VoxWriter& size(int64_t x, int64_t y, int64_t z) {
        Bytes c;
        put_i32(c, x);
        put_i32(c, y);
        put_i32(c, z);
        return chunk("SIZE", c);
    }
    // The count comes from the list; neither positions nor duplicates are checked against the
    // model's size.
    VoxWriter& voxels(const std::vector<Voxel>& voxels) {
        Bytes c;
        put_i32(c, static_cast<int64_t>(voxels.size()));
        for (const Voxel& v : voxels) c.insert(c.end(), {v.x, v.y, v.z, v.index});
        return chunk("XYZI", c);
    }
    // SIZE must come directly before its XYZI, since the two together make one model.
    VoxWriter& model(int64_t x, int64_t y, int64_t z, const std::vector<Voxel>& cells) {
        return size(x, y, z).voxels(cells);
    }
    // colours[i] is palette entry i + 1, red in the lowest byte.
    VoxWriter& palette(const std::array<uint32_t, 256>& colours) {
        Bytes c;
        for (uint32_t v : colours) put_i32(c, v);
        return chunk("RGBA", c);
    }
    VoxWriter& material(int32_t id, const Dict& dict) {
        Bytes c;
        put_i32(c, id);
        put_dict(c, dict);
        return chunk("MATL", c);
    }
    VoxWriter& transform(int32_t id, int32_t child, const std::vector<Dict>& frames, int32_t layer = -1,
                         const Dict& attributes = {}) {
        Bytes c;
        put_i32(c, id);
        put_dict(c, attributes);
        put_i32(c, child);
        // A reserved field, which the format fixes at -1.
        put_i32(c, -1);
        put_i32(c, layer);
        put_i32(c, static_cast<int64_t>(frames.size()));
        for (const Dict& f : frames) put_dict(c, f);
        return chunk("nTRN", c);
    }
    VoxWriter& group(int32_t id, const std::vector<int32_t>& children) {
        Bytes c;
        put_i32(c, id);
        put_dict(c, {});
        put_i32(c, static_cast<int64_t>(children.size()));
        for (int32_t child : children) put_i32(c, child);
        return chunk("nGRP", c);
    }
    // Each entry: a model index and its frame dictionary (for "_f").
    VoxWriter& shape(int32_t id, const std::vector<std::pair<int32_t, Dict>>& models) {
        Bytes c;
        put_i32(c, id);
        put_dict(c, {});
        put_i32(c, static_cast<int64_t>(models.size()));
        for (const auto& [model, dict] : models) {
            put_i32(c, model);
            put_dict(c, dict);
        }
        return chunk("nSHP", c);
    }
    VoxWriter& layer(int32_t id, const Dict& dict) {
        Bytes c;
        put_i32(c, id);
        put_dict(c, dict);
        put_i32(c, -1);
        return chunk("LAYR", c);
    }
    // Adds no header, but the bytes still count towards MAIN's children size.
    VoxWriter& raw(const Bytes& bytes) {
        children_.insert(children_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // Builds a fresh file on each call and leaves the writer unchanged, so more chunks can follow.
    // After a single size() call, MAIN declares 24 bytes of children (12 of header, 12 of content)
    // and the file is 44 bytes long.
    Bytes bytes() const {
        Bytes out = {'V', 'O', 'X', ' '};
        put_i32(out, version_);
        out.insert(out.end(), {'M', 'A', 'I', 'N'});
        put_i32(out, 0);
        put_i32(out, static_cast<int64_t>(children_.size()));
        out.insert(out.end(), children_.begin(), children_.end());
        return out;
    }

private:
    int version_;
    Bytes children_;
};

}  // namespace tw_vox
