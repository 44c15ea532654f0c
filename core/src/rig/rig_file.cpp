/*
 * Saves a skeleton with its skin weights as a compact binary file and puts it back onto a mesh. A
 * digest of the vertex positions ties the rig to its geometry: it is taken when the rig is made
 * from a scene and compared again when the rig is applied. Writer and reader walk the same fields
 * in the same order, so a change to one needs the same change in the other. Reading checks sizes
 * and bone order, and applying checks the rig against the mesh.
 */
#include "tarnwick/rig/rig_file.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick {

namespace {

using codecs::append_le;
using codecs::ByteCursor;

constexpr char kMagic[] = "TWRIG\n";
// Five letters and the line feed; the literal's closing zero byte is not part of the file.
constexpr int64_t kMagicBytes = 6;
// A bone record without its name; every bone takes at least this much.
constexpr int64_t kBoneFixedBytes = 112;
// Four 2-byte bone indices and four 4-byte weights: 8 + 16. The 112 bytes of a bone likewise are 4
// for the name length, 4 for the parent, 64 for the matrix and 40 for the ten pose floats. Both
// must follow the layout in write_rig, as parse_rig uses them to bound its counts.
constexpr int64_t kInfluenceBytes = 24;

// The digest's constants are those of the 64-bit FNV-1a hash; positions are
// rounded to 1e-5 units first, so a rig survives a re-export that keeps the
// geometry but not the last float bit.
constexpr uint64_t kDigestSeed = 0xcbf29ce484222325ull;
constexpr uint64_t kDigestPrime = 0x100000001b3ull;
constexpr double kDigestScale = 1e5;

// Takes the value byte by byte from the lowest up, so the digest does not depend on the machine's
// byte order.
void digest_bytes(uint64_t& h, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xff;
        h *= kDigestPrime;
    }
}

int64_t rounded(float v) {
    // 1.234567 becomes 123457, as does 1.234571, so tiny differences vanish unless they straddle a
    // rounding step. Negative zero ends up as plain 0.
    const double d = std::nearbyint(double(v) * kDigestScale);
    // Out-of-range values (and NaN) hash as one fixed pattern instead of
    // converting out of range.
    if (!(d > -9.2e18 && d < 9.2e18)) return INT64_MIN;
    return int64_t(d);
}

void read_floats(ByteCursor& c, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = c.f32();
}

void put_floats(std::string& out, const float* v, int n) {
    for (int i = 0; i < n; ++i) append_le(out, v[i]);
}

// read_pose lists the same ten values in the same order; the two have to change together.
void put_pose(std::string& out, const BonePose& p) {
    for (float v : {p.translation.x, p.translation.y, p.translation.z, p.rotation.x, p.rotation.y, p.rotation.z,
                    p.rotation.w, p.scale.x, p.scale.y, p.scale.z})
        append_le(out, v);
}

void read_pose(ByteCursor& c, BonePose& p) {
    for (float* v : {&p.translation.x, &p.translation.y, &p.translation.z, &p.rotation.x, &p.rotation.y,
                     &p.rotation.z, &p.rotation.w, &p.scale.x, &p.scale.y, &p.scale.z})
        *v = c.f32();
}

}  // namespace

// The count goes in first and the vertices follow in order, so the same points in another order
// give another digest and the rig no longer applies.
uint64_t position_digest(const Scene& scene) {
    uint64_t h = kDigestSeed;
    const size_t n = scene.positions.size();
    digest_bytes(h, uint64_t(n));
    const Vec3* p = scene.positions.data();
    for (size_t i = 0; i < n; ++i) {
        digest_bytes(h, uint64_t(rounded(p[i].x)));
        digest_bytes(h, uint64_t(rounded(p[i].y)));
        digest_bytes(h, uint64_t(rounded(p[i].z)));
    }
    return h;
}

// Leaves bone_reach, rigid and source at their defaults. A scene whose skin does not have one
// entry per vertex yields a rig that parse_rig and apply_to refuse.
RigAsset rig_from_scene(const Scene& scene) {
    RigAsset rig;
    rig.mesh_digest = position_digest(scene);
    rig.vertex_count = uint32_t(scene.positions.size());
    rig.bones = scene.bones;
    rig.influences.assign(scene.skin.begin(), scene.skin.end());
    return rig;
}

std::string write_rig(const RigAsset& rig) {
    std::string out;
    // Only an estimate to save reallocations; longer names simply make the string grow.
    out.reserve(128 * rig.bones.size() + 24 * rig.influences.size() + 4 * rig.bone_reach.size() + 64);
    out.append(kMagic, kMagicBytes);
    append_le(out, kRigFileVersion);
    append_le(out, rig.mesh_digest);
    append_le(out, rig.vertex_count);
    append_le(out, uint32_t(rig.bones.size()));
    for (const Bone& b : rig.bones) {
        append_le(out, uint32_t(b.name.size()));
        out += b.name;
        append_le(out, b.parent);
        put_floats(out, b.inverse_bind.m, 16);
        put_pose(out, b.rest);
    }
    append_le(out, uint32_t(rig.influences.size()));
    for (const SkinInfluence& s : rig.influences) {
        for (uint16_t bone : s.bones) append_le(out, bone);
        put_floats(out, s.weights, 4);
    }
    append_le(out, uint32_t(rig.bone_reach.size()));
    put_floats(out, rig.bone_reach.data(), int(rig.bone_reach.size()));
    append_le(out, uint32_t(rig.rigid ? 1 : 0));
    append_le(out, rig.source);
    return out;
}

// Everything is read into a local rig and moved to out at the very end, so out is unchanged when
// the result is false.
bool parse_rig(std::span<const uint8_t> bytes, RigAsset& out) {
    if (bytes.size() < size_t(kMagicBytes) || std::memcmp(bytes.data(), kMagic, kMagicBytes) != 0) return false;
    ByteCursor c(bytes, kMagicBytes);
    const uint32_t version = c.u32();
    if (!c.ok || version < 1 || version > 3) return false;
    RigAsset rig;
    rig.mesh_digest = c.u64();
    rig.vertex_count = c.u32();
    const uint32_t bone_count = c.u32();
    // Every count is held against the bytes left before anything is sized,
    // so a short file claiming billions of records allocates nothing.
    if (!c.ok || bone_count > kRigMaxBones || int64_t(bone_count) * kBoneFixedBytes > c.left()) return false;
    rig.bones.resize(bone_count);
    for (uint32_t i = 0; i < bone_count; ++i) {
        Bone& b = rig.bones[i];
        const uint32_t name_bytes = c.u32();
        if (!c.ok || name_bytes > kRigMaxNameBytes) return false;
        // The name is stored without a terminator, so its length alone decides how many bytes are
        // copied.
        const uint8_t* name = c.take(name_bytes);
        if (!name) return false;
        b.name.assign(reinterpret_cast<const char*>(name), name_bytes);
        b.parent = c.i32();
        // Parents come before their children: a bone naming itself or a
        // later bone would make every walk towards the root loop.
        if (b.parent < -1 || b.parent >= int32_t(i)) return false;
        read_floats(c, b.inverse_bind.m, 16);
        read_pose(c, b.rest);
        if (!c.ok) return false;
    }
    const uint32_t influence_count = c.u32();
    // The file has to carry exactly one influence record per vertex, besides fitting into the
    // bytes that are left.
    if (!c.ok || influence_count != rig.vertex_count || int64_t(influence_count) * kInfluenceBytes > c.left())
        return false;
    rig.influences.resize(influence_count);
    for (SkinInfluence& s : rig.influences) {
        for (uint16_t& bone : s.bones) bone = c.u16();
        read_floats(c, s.weights, 4);
    }
    // Version 1 ends after the influences, version 2 adds the reach values and the rigid flag, and
    // version 3 adds source. Fields an older file lacks keep their defaults.
    if (version >= 2) {
        const uint32_t reach_count = c.u32();
        if (!c.ok || reach_count > kRigMaxReachValues || int64_t(reach_count) * 4 > c.left()) return false;
        rig.bone_reach.resize(reach_count);
        read_floats(c, rig.bone_reach.data(), int(reach_count));
        rig.rigid = c.u32() != 0;
    }
    if (version >= 3) rig.source = c.u32();
    if (!c.ok) return false;
    out = std::move(rig);
    return true;
}

// The checks run before the first write, so a refused rig leaves the scene as it was. The counts
// are compared first because the digest has to visit every vertex.
bool RigAsset::apply_to(Scene& scene) const {
    const size_t n = scene.positions.size();
    if (bones.empty() || vertex_count != n || influences.size() != n) return false;
    if (mesh_digest != position_digest(scene)) return false;
    // Repeated from parse_rig because a rig can also come from rig_from_scene, which copies the
    // bones without checking their order.
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].parent < -1 || bones[i].parent >= int32_t(i)) return false;
    // Bone indices are compared with the bone count here, not while parsing. An index is refused
    // even if its weight is 0.
    for (const SkinInfluence& s : influences)
        for (int k = 0; k < 4; ++k)
            if (s.bones[k] >= bones.size() || !std::isfinite(s.weights[k])) return false;
    scene.bones = bones;
    scene.skin = std::vector<SkinInfluence>(influences);
    // Clip poses are stored as frames times bones, so clips made for the previous skeleton would
    // be read with the wrong stride.
    scene.clips.clear();
    ++scene.revision;
    ++scene.skin_revision;
    return true;
}

}  // namespace tarnwick
