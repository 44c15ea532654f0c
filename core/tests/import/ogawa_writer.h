// A small Ogawa writer for the tests: groups and data blocks written leaves
// first, and the Alembic records on top of them (object and property
// headers, compounds, array and scalar property samples, time samplings).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ogawa_test {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t data_bit = 1ull << 63;

template <typename T>
void put(Bytes& b, T v) {
    const size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}

template <typename T>
Bytes packed(const std::vector<T>& v) {
    Bytes b;
    for (T x : v) put(b, x);
    return b;
}

// Kinds and POD codes of property headers.
enum Kind : uint32_t { compound = 0, scalar = 1, array = 2 };
enum Pod : uint32_t { pod_bool = 0, pod_u8 = 1, pod_i32 = 6, pod_float = 10, pod_double = 11 };

struct Prop {
    std::string name;
    uint32_t kind = compound;
    uint32_t pod = 0;
    uint32_t extent = 1;
    uint32_t samples = 0;
    uint32_t time_sampling = 0;
    std::string metadata;
    uint64_t group = 0;
};

struct Child {
    std::string name;
    std::string metadata;  // "schema=..."
    uint64_t group = 0;
};

class OgawaWriter {
public:
    OgawaWriter() { b_.resize(16, 0); }

    uint64_t data(const Bytes& payload) {
        const uint64_t at = b_.size();
        put<uint64_t>(b_, payload.size());
        b_.insert(b_.end(), payload.begin(), payload.end());
        return at | data_bit;
    }
    uint64_t group(const std::vector<uint64_t>& children) {
        const uint64_t at = b_.size();
        put<uint64_t>(b_, children.size());
        for (uint64_t c : children) put(b_, c);
        return at;
    }
    // One sample block: a 16-byte key, then the values.
    uint64_t sample(const Bytes& values) {
        Bytes b(16, 0x5A);
        b.insert(b.end(), values.begin(), values.end());
        return data(b);
    }
    // An array property: sample j at child 2j (values) and 2j + 1 (dimensions).
    Prop array_prop(const std::string& name, uint32_t pod, uint32_t extent, const std::vector<Bytes>& samples,
                    const std::string& metadata = {}, uint32_t time_sampling = 0) {
        std::vector<uint64_t> kids;
        for (const Bytes& s : samples) kids.push_back(sample(s)), kids.push_back(data({}));
        return {name, array, pod, extent, uint32_t(samples.size()), time_sampling, metadata, group(kids)};
    }
    Prop scalar_prop(const std::string& name, uint32_t pod, uint32_t extent, const std::vector<Bytes>& samples,
                     uint32_t time_sampling = 0) {
        std::vector<uint64_t> kids;
        for (const Bytes& s : samples) kids.push_back(sample(s));
        return {name, scalar, pod, extent, uint32_t(samples.size()), time_sampling, {}, group(kids)};
    }
    // A compound: its properties' groups, then the header block.
    uint64_t compound_group(const std::vector<Prop>& props) {
        std::vector<uint64_t> kids;
        Bytes headers;
        for (const Prop& p : props) {
            kids.push_back(p.group);
            uint32_t info = p.kind | (2u << 2) | (255u << 20);
            if (p.kind != compound) info |= (p.pod << 4) | (p.extent << 12) | (1u << 8);
            put(headers, info);
            if (p.kind != compound) put(headers, p.samples), put(headers, p.time_sampling);
            put<uint32_t>(headers, uint32_t(p.name.size()));
            headers.insert(headers.end(), p.name.begin(), p.name.end());
            put<uint32_t>(headers, uint32_t(p.metadata.size()));
            headers.insert(headers.end(), p.metadata.begin(), p.metadata.end());
        }
        kids.push_back(data(headers));
        return group(kids);
    }
    Prop compound_prop(const std::string& name, const std::vector<Prop>& props) {
        return {name, compound, 0, 0, 0, 0, {}, compound_group(props)};
    }
    // An object: its properties, its children, then their headers (and the
    // 32 bytes of hashes that end the block).
    uint64_t object(uint64_t props, const std::vector<Child>& children) {
        std::vector<uint64_t> kids{props};
        Bytes headers;
        for (const Child& c : children) {
            kids.push_back(c.group);
            put<uint32_t>(headers, uint32_t(c.name.size()));
            headers.insert(headers.end(), c.name.begin(), c.name.end());
            headers.push_back(255);
            put<uint32_t>(headers, uint32_t(c.metadata.size()));
            headers.insert(headers.end(), c.metadata.begin(), c.metadata.end());
        }
        headers.resize(headers.size() + 32, 0);
        kids.push_back(data(headers));
        return group(kids);
    }
    // The archive root: version, file version, top object, metadata of the
    // archive, time samplings and the metadata table.
    Bytes finish(uint64_t top, const std::vector<std::pair<double, std::vector<double>>>& samplings,
                 int32_t version = 10709) {
        Bytes ts;
        for (const auto& [per_cycle, times] : samplings) {
            put<uint32_t>(ts, 0), put(ts, per_cycle), put<uint32_t>(ts, uint32_t(times.size()));
            for (double t : times) put(ts, t);
        }
        Bytes v;
        put(v, version);
        const uint64_t root = group({data({1, 0, 0, 0}), data(v), top, data({}), data(ts), data({})});
        std::memcpy(b_.data(), "Ogawa", 5);
        b_[5] = 0xFF;
        b_[6] = 0;
        b_[7] = 1;
        std::memcpy(b_.data() + 8, &root, 8);
        return b_;
    }
    size_t size() const { return b_.size(); }

private:
    Bytes b_;
};

}  // namespace ogawa_test
