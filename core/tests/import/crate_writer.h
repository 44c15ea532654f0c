// A small usdc crate writer for the tests, from the public layout: an 88-byte
// bootstrap, the values the fields point at, then the TOKENS, STRINGS,
// FIELDS, FIELDSETS, PATHS and SPECS sections and the table of contents.
// Blocks are written by a compressor the test chooses (literal-only LZ4
// blocks by default, which every LZ4 decoder reads).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace crate_test {

using Bytes = std::vector<uint8_t>;

// One LZ4 block of literals only.
inline Bytes literal_lz4(const Bytes& in) {
    Bytes out;
    const size_t n = in.size();
    out.push_back(uint8_t(std::min<size_t>(n, 15) << 4));
    if (n >= 15) {
        size_t rest = n - 15;
        while (rest >= 255) out.push_back(255), rest -= 255;
        out.push_back(uint8_t(rest));
    }
    out.insert(out.end(), in.begin(), in.end());
    return out;
}

template <typename T>
void put(Bytes& b, T v) {
    const size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}

// The integer coding with a common difference of 0 and 32-bit differences.
inline Bytes code_int32s(const std::vector<int32_t>& v) {
    Bytes b;
    put<int32_t>(b, 0);
    const size_t codes = (2 * v.size() + 7) / 8;
    const size_t code_at = b.size();
    b.resize(b.size() + codes, 0);
    int32_t prev = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const int32_t diff = int32_t(uint32_t(v[i]) - uint32_t(prev));
        prev = v[i];
        if (diff == 0) continue;
        b[code_at + i / 4] |= uint8_t(3u << (2 * (i % 4)));
        put<int32_t>(b, diff);
    }
    return b;
}

constexpr uint64_t rep_array = 1ull << 63, rep_inlined = 1ull << 62, rep_compressed = 1ull << 61;
inline uint64_t rep(uint64_t type, uint64_t payload, uint64_t flags = 0) { return flags | (type << 48) | payload; }

class CrateWriter {
public:
    using Compressor = std::function<Bytes(const Bytes&)>;
    explicit CrateWriter(Compressor compress = literal_lz4) : compress_(std::move(compress)) {
        file_.resize(88, 0);
        std::memcpy(file_.data(), "PXR-USDC", 8);
        file_[9] = 8;  // version 0.8.0
        token("");
        nodes_.push_back({-1, 0, false, {}});
    }

    uint32_t token(const std::string& t) {
        auto [it, fresh] = token_index_.emplace(t, uint32_t(tokens_.size()));
        if (fresh) tokens_.push_back(t);
        return it->second;
    }
    uint32_t string(const std::string& s) {
        strings_.push_back(token(s));
        return uint32_t(strings_.size() - 1);
    }
    // A path below `parent` (0 is the root); returns its path index.
    uint32_t path(uint32_t parent, const std::string& element, bool property = false) {
        nodes_.push_back({int32_t(parent), token(element), property, {}});
        nodes_[parent].children.push_back(uint32_t(nodes_.size() - 1));
        return uint32_t(nodes_.size() - 1);
    }

    // Values at an offset: the bytes are appended and the representation returned.
    uint64_t at(uint64_t type, const Bytes& bytes, uint64_t flags = 0) {
        const uint64_t offset = file_.size();
        file_.insert(file_.end(), bytes.begin(), bytes.end());
        return rep(type, offset, flags);
    }
    uint64_t inline_token(const std::string& t) { return rep(11, token(t), rep_inlined); }
    uint64_t inline_int(uint64_t type, uint32_t v) { return rep(type, v, rep_inlined); }
    uint64_t float3s(const std::vector<float>& xyz) {
        Bytes b;
        put<uint64_t>(b, xyz.size() / 3);
        for (float f : xyz) put(b, f);
        return at(24, b, rep_array);
    }
    uint64_t float2s(const std::vector<float>& xy) {
        Bytes b;
        put<uint64_t>(b, xy.size() / 2);
        for (float f : xy) put(b, f);
        return at(20, b, rep_array);
    }
    uint64_t ints(const std::vector<int32_t>& v, bool compressed = false) {
        Bytes b;
        put<uint64_t>(b, v.size());
        if (compressed) {
            Bytes block = block_of(code_int32s(v));
            put<uint64_t>(b, block.size());
            b.insert(b.end(), block.begin(), block.end());
        } else {
            for (int32_t i : v) put(b, i);
        }
        return at(3, b, rep_array | (compressed ? rep_compressed : 0));
    }
    uint64_t double3(double x, double y, double z) {
        Bytes b;
        put(b, x), put(b, y), put(b, z);
        return at(23, b);
    }
    uint64_t float3(float x, float y, float z) {
        Bytes b;
        put(b, x), put(b, y), put(b, z);
        return at(24, b);
    }
    uint64_t float_value(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return rep(8, bits, rep_inlined);
    }
    uint64_t double_value(double d) {
        Bytes b;
        put(b, d);
        return at(9, b);
    }
    uint64_t token_vector(const std::vector<std::string>& t) {
        Bytes b;
        put<uint64_t>(b, t.size());
        for (const std::string& s : t) put(b, token(s));
        return at(41, b);
    }
    uint64_t asset(const std::string& s) {
        Bytes b;
        put(b, string(s));
        return at(12, b);
    }
    uint64_t path_list(const std::vector<uint32_t>& paths) {
        Bytes b{0x02};
        put<uint64_t>(b, paths.size());
        for (uint32_t p : paths) put(b, p);
        return at(34, b);
    }
    uint64_t references(const std::vector<std::pair<std::string, uint32_t>>& arcs) {
        Bytes b{0x02};
        put<uint64_t>(b, arcs.size());
        for (const auto& [asset_path, prim] : arcs) {
            put(b, string(asset_path));
            put(b, prim);
            b.resize(b.size() + 16, 0);
            put<uint64_t>(b, 0);  // no custom data
        }
        return at(35, b);
    }
    uint64_t variant_selection(const std::string& set, const std::string& choice) {
        Bytes b;
        put<uint64_t>(b, 1);
        put(b, string(set));
        put(b, string(choice));
        return at(45, b);
    }
    // Times and values as representations already written.
    uint64_t time_samples(const std::vector<double>& times, const std::vector<uint64_t>& values) {
        Bytes t;
        put<uint64_t>(t, times.size());
        for (double d : times) put(t, d);
        const uint64_t times_rep = at(48, t);
        const uint64_t offset = file_.size();
        Bytes b;
        put<int64_t>(b, 8);  // the times' representation follows this field
        put(b, times_rep);
        put<int64_t>(b, 8);  // the count follows this field
        put<uint64_t>(b, values.size());
        for (uint64_t v : values) put(b, v);
        file_.insert(file_.end(), b.begin(), b.end());
        return rep(46, offset);
    }

    void spec(uint32_t path, uint32_t type, const std::vector<std::pair<std::string, uint64_t>>& fields) {
        specs_.push_back({path, uint32_t(field_sets_.size()), type});
        for (const auto& [name, value] : fields) {
            field_tokens_.push_back(int32_t(token(name)));
            field_reps_.push_back(value);
            field_sets_.push_back(int32_t(field_tokens_.size() - 1));
        }
        field_sets_.push_back(-1);
    }

    Bytes finish() {
        Bytes file = file_;
        std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> toc;
        auto section = [&](const std::string& name, const Bytes& body) {
            toc.push_back({name, {file.size(), body.size()}});
            file.insert(file.end(), body.begin(), body.end());
        };
        Bytes text;
        for (const std::string& t : tokens_) text.insert(text.end(), t.begin(), t.end()), text.push_back(0);
        Bytes tokens;
        const Bytes block = block_of(text);
        put<uint64_t>(tokens, tokens_.size()), put<uint64_t>(tokens, text.size()), put<uint64_t>(tokens, block.size());
        tokens.insert(tokens.end(), block.begin(), block.end());
        section("TOKENS", tokens);
        Bytes strings;
        put<uint64_t>(strings, strings_.size());
        for (uint32_t s : strings_) put(strings, s);
        section("STRINGS", strings);
        Bytes fields;
        put<uint64_t>(fields, field_tokens_.size());
        int_table(fields, field_tokens_);
        Bytes reps;
        for (uint64_t r : field_reps_) put(reps, r);
        const Bytes reps_block = block_of(reps);
        put<uint64_t>(fields, reps_block.size());
        fields.insert(fields.end(), reps_block.begin(), reps_block.end());
        section("FIELDS", fields);
        Bytes sets;
        put<uint64_t>(sets, field_sets_.size());
        int_table(sets, field_sets_);
        section("FIELDSETS", sets);
        std::vector<int32_t> indexes, elements, jumps;
        walk(0, false, indexes, elements, jumps);
        Bytes paths;
        put<uint64_t>(paths, nodes_.size()), put<uint64_t>(paths, indexes.size());
        int_table(paths, indexes), int_table(paths, elements), int_table(paths, jumps);
        section("PATHS", paths);
        Bytes specs;
        put<uint64_t>(specs, specs_.size());
        std::vector<int32_t> a, f, t;
        for (const auto& s : specs_) a.push_back(int32_t(s[0])), f.push_back(int32_t(s[1])), t.push_back(int32_t(s[2]));
        int_table(specs, a), int_table(specs, f), int_table(specs, t);
        section("SPECS", specs);
        const uint64_t toc_at = file.size();
        put<uint64_t>(file, toc.size());
        for (const auto& [name, range] : toc) {
            char n[16] = {};
            std::memcpy(n, name.data(), name.size());
            file.insert(file.end(), n, n + 16);
            put<int64_t>(file, int64_t(range.first)), put<int64_t>(file, int64_t(range.second));
        }
        std::memcpy(file.data() + 16, &toc_at, 8);
        return file;
    }

private:
    struct Node {
        int32_t parent;
        uint32_t element;
        bool property;
        std::vector<uint32_t> children;
    };

    Bytes block_of(const Bytes& raw) {
        Bytes b{0};
        const Bytes c = compress_(raw);
        b.insert(b.end(), c.begin(), c.end());
        return b;
    }
    void int_table(Bytes& out, const std::vector<int32_t>& v) {
        const Bytes block = block_of(code_int32s(v));
        put<uint64_t>(out, block.size());
        out.insert(out.end(), block.begin(), block.end());
    }
    // Depth first: a node, its children, then its next sibling.
    void walk(uint32_t n, bool has_sibling, std::vector<int32_t>& idx, std::vector<int32_t>& el,
              std::vector<int32_t>& jump) {
        const size_t at = idx.size();
        idx.push_back(int32_t(n));
        el.push_back(nodes_[n].property ? -int32_t(nodes_[n].element) : int32_t(nodes_[n].element));
        jump.push_back(0);
        const auto& kids = nodes_[n].children;
        for (size_t k = 0; k < kids.size(); ++k) walk(kids[k], k + 1 < kids.size(), idx, el, jump);
        const bool has_child = !kids.empty();
        if (has_child && has_sibling) jump[at] = int32_t(idx.size() - at);
        else if (has_child) jump[at] = -1;
        else if (has_sibling) jump[at] = 0;
        else jump[at] = -2;
    }

    Compressor compress_;
    Bytes file_;
    std::vector<std::string> tokens_;
    std::map<std::string, uint32_t> token_index_;
    std::vector<uint32_t> strings_;
    std::vector<Node> nodes_;
    std::vector<int32_t> field_tokens_;
    std::vector<uint64_t> field_reps_;
    std::vector<int32_t> field_sets_;
    std::vector<std::array<uint32_t, 3>> specs_;
};

}  // namespace crate_test
