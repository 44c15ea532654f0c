// The Gaussian-splat model decoders: each recognises its format from the
// probe and hands the whole file to the codec library's ts_decode_within;
// the cloud comes back as the scene's splats.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick {
namespace {

// Claims a splat file by tests on the probe, decodes it into a plain SplatCloud and copies that
// cloud into a Scene that owns its data. decode_splat_scene is the common path: it decodes, reads
// the standing view if asked, then gives the cloud to scene_from_cloud, which checks the geometry
// budget, copies and frees. Nothing may read the cloud after that last step. SsogDecoder takes the
// same steps with a library call of its own. CancelContext carries the caller's callback and its
// argument through the library's untyped pointer, and lives on the stack of the running decode.
struct CancelContext {
    CancelCheck cancel = nullptr;
    void* user = nullptr;
};

// Turns the two-part cancel callback into the single function and context the library takes; 1
// asks it to stop. Without a callback the answer stays 0, so the decode runs to its end.
int32_t splat_cancel_adapter(void* context) {
    auto* c = static_cast<CancelContext*>(context);
    return c->cancel && c->cancel(c->user) ? 1 : 0;
}

// The cloud's error text, naming the format: the WebP decoder's texts inside
// a SOG archive ("lossless: ...") and the shared texts without a prefix
// ("the file holds no splats") name none of their own.
std::string error_of(const SplatCloud& cloud, std::string_view format) {
    // The scan stops at the array's end as well as at a NUL, so a text that fills the whole buffer
    // is still read within bounds.
    size_t n = 0;
    while (n < sizeof cloud.error && cloud.error[n] != '\0') ++n;
    const std::string text(cloud.error, n);
    // This test must come before the next one: "lossless: ..." contains ": " itself and would
    // otherwise be returned without the format's name.
    if (text.rfind("lossless: ", 0) == 0) return std::string(format) + ": an image does not decode (" + text + ")";
    // A text without ": " is taken as unprefixed, so "the file holds no splats" becomes "spz: the
    // file holds no splats" for an spz file.
    if (text.find(": ") == std::string::npos) return std::string(format) + ": " + text;
    return text;
}

// The splat data in 24-byte vertex equivalents, for the geometry budget.
uint64_t splat_geometry_units(const SplatCloud& c) {
    // g is the number of harmonic coefficients per colour channel beyond the constant one: degree
    // 0 gives 0, degree 3 gives 4 * 4 - 1 = 15. The cast comes first so that the products below
    // are 64-bit.
    const uint64_t g = uint64_t(c.sh_degree + 1) * (c.sh_degree + 1) - 1, n = c.count;
    const bool palette = c.palette && c.labels && c.palette_count;
    // Without a palette a splat takes 56 bytes (position 12, rotation 16, scale 12, opacity 4,
    // colour 12) plus 12 per coefficient. With one it takes 60, the extra 4 being its label, and
    // the coefficients are counted once per palette entry.
    const uint64_t bytes = palette ? (5 * n + uint64_t(c.palette_count) * g) * 12 : (12 * g + 56) * n;
    // Rounds up, so a single splat of degree 3 with 12 * 15 + 56 = 236 bytes counts as 10 units,
    // not 9.
    return (bytes + 23) / 24;
}

// Copies n packed float records into a vector of T. T must have exactly the layout of the source
// floats, which the static_assert in scene_from_cloud checks by size for Vec3 and Vec4.
template <class T>
std::vector<T> copy_records(const float* data, uint64_t n) {
    std::vector<T> out(n);
    // An empty cloud may have a null array, and memcpy must not get a null pointer even for zero
    // bytes.
    if (n) std::memcpy(static_cast<void*>(out.data()), data, n * sizeof(T));
    return out;
}

// A standing view of the decoded cloud, asked for in viewer mode.
struct Spawn {
    bool found = false;
    Vec3 position, target;
};

// Needs a cloud that is still allocated, so callers run it before scene_from_cloud. When no view
// is found, the result keeps found false and its positions mean nothing.
Spawn spawn_of(const SplatCloud& cloud) {
    Spawn s;
    float eye[3] = {}, target[3] = {};
    s.found = ts_splat_spawn(&cloud, eye, target) != 0;
    if (s.found) s.position = {eye[0], eye[1], eye[2]}, s.target = {target[0], target[1], target[2]};
    return s;
}

// Takes over the cloud: its arrays are released on every way out, and the returned scene holds
// copies only.
Result<Scene> scene_from_cloud(SplatCloud& cloud, MeshBudget& budget) {
    // The destructor frees the cloud after a refusal, after success and when a vector allocation
    // throws, so no return below needs a free of its own.
    struct Free {
        SplatCloud& c;
        ~Free() { ts_cloud_free(&c); }
    } release{cloud};
    if (cloud.source_count)
        TW_INFO("splats: {} of {} kept to fit the scene budget", cloud.count, cloud.source_count);
    // Asked before any array is copied, so a refused cloud never exists in memory twice.
    std::string refusal = budget.check_geometry(splat_geometry_units(cloud), 0);
    if (!refusal.empty()) return Result<Scene>::failure(std::move(refusal));
    // copy_records moves raw bytes, so padding or a wider member in either type would shift every
    // record after the first.
    static_assert(sizeof(Vec3) == 12 && sizeof(Vec4) == 16);
    const uint64_t n = cloud.count, g = uint64_t(cloud.sh_degree + 1) * (cloud.sh_degree + 1) - 1;
    Scene scene;
    SceneSplats& s = scene.splats;
    s.positions = copy_records<Vec3>(cloud.positions, n);
    s.rotations = copy_records<Vec4>(cloud.rotations, n);
    s.scales = copy_records<Vec3>(cloud.scales, n);
    s.opacities = std::vector<float>(cloud.opacities, cloud.opacities + n);
    s.colors = copy_records<Vec3>(cloud.colours, n);
    s.sh_degree = cloud.sh_degree;
    s.antialiased = cloud.antialiased ? 1 : 0;
    // The same condition as in splat_geometry_units. The two must stay alike, or the budget is
    // charged for a layout other than the one copied here.
    if (cloud.palette && cloud.labels && cloud.palette_count) {
        // Each palette entry holds 3 * g floats, 45 at degree 3, and each splat refers to its
        // entry by one index.
        s.palette = std::vector<float>(cloud.palette, cloud.palette + 3 * g * cloud.palette_count);
        s.palette_indices = std::vector<uint32_t>(cloud.labels, cloud.labels + n);
    } else if (g * n != 0 && cloud.sh) {
        // Reached only with a non-zero product, so a cloud of degree 0 leaves the harmonics empty.
        s.sh = std::vector<float>(cloud.sh, cloud.sh + 3 * g * n);
    }
    return scene;
}

// Picks the limit given to the library before decoding; scene_from_cloud then asks the same budget
// object about the cloud that really came back.
uint64_t byte_budget(const MeshBudget& budget) {
    return budget.viewer_mode() ? MeshBudget::kViewerGeometryCap : MeshBudget::kBackgroundGeometryCap;
}

// With `spawn` (SOG in viewer mode) a cloud that has a standing place
// becomes a walk scene opening at that view.
Result<Scene> decode_splat_scene(int32_t format, std::string_view name, std::span<const uint8_t> bytes,
                                 MeshBudget& budget, CancelCheck cancel, void* user, bool spawn = false) {
    CancelContext context{cancel, user};
    SplatCloud cloud;
    // Clearing the record gives null pointers, zero counts and an empty error text to whatever the
    // library does not fill in.
    std::memset(&cloud, 0, sizeof cloud);
    // The context is a local, so its address is valid only while this call runs.
    if (!ts_decode_within(format, bytes.data(), int64_t(bytes.size()), byte_budget(budget), splat_cancel_adapter,
                          &context, &cloud))
        return Result<Scene>::failure(error_of(cloud, name));
    // Must precede scene_from_cloud, which frees the cloud.
    const Spawn found = spawn ? spawn_of(cloud) : Spawn{};
    Result<Scene> scene = scene_from_cloud(cloud, budget);
    // A cloud without a standing place is still a good result; it just stays an ordinary scene.
    if (scene.ok() && found.found) {
        Scene& s = scene.value();
        s.walk_scene = 1;
        s.has_spawn = 1;
        s.spawn_position = found.position;
        s.spawn_target = found.target;
    }
    return scene;
}

using codecs::read_le16;
using codecs::read_le32;
using codecs::read_le_f32;

// Every whole 32-byte record of the head looks like a splat: plausible
// position and scale, a quaternion of about unit length.
bool is_splat_record_file(const MeshProbe& probe) {
    // The size test uses the whole file, the loop only the head. A head cut inside a record is
    // fine: with 100 bytes, the records at 0, 32 and 64 are tested and the last 4 bytes ignored.
    if (probe.total_size == 0 || probe.total_size % 32 != 0 || probe.head.size() < 32) return false;
    for (size_t at = 0; at + 32 <= probe.head.size(); at += 32) {
        const uint8_t* r = probe.head.data() + at;
        for (int a = 0; a < 3; ++a) {
            const float p = read_le_f32(r + 4 * a), s = read_le_f32(r + 12 + 4 * a);
            // Written as negated ranges so that NaN, for which every comparison is false, is
            // rejected too.
            if (!(std::fabs(p) <= 1e7f) || !(s >= 0 && s <= 1e5f)) return false;
        }
        float length = 0;
        for (int a = 0; a < 4; ++a) {
            // Maps a byte to -1 up to 127/128: 0 gives -1, 128 gives 0 and 255 gives about 0.992.
            const float q = float(r[28 + a] - 128) * 0.0078125f;
            length += q * q;
        }
        // The squared length may lie from about 0.8 to 1.2, which leaves room for byte rounding. A
        // record of zeros passes the tests above but has length 4 here, so zero-filled files are
        // refused.
        if (std::fabs(length - 1.f) > 0.2f) return false;
    }
    return true;
}

// Weighs several header fields together. The size test comes first and covers every fixed offset
// read below, the highest being the two bytes at 20.
bool is_ksplat_header(const MeshProbe& probe) {
    const uint8_t* h = probe.head.data();
    if (probe.head.size() < 60 || h[0] != 0 || h[1] == 0 || h[2] != 0 || h[3] != 0) return false;
    const uint32_t sections = read_le32(h + 4);
    if (sections < 1 || sections > 65536 || sections < read_le32(h + 8) || read_le32(h + 12) < read_le32(h + 16))
        return false;
    if (read_le16(h + 20) > 2) return false;
    // Runs to the end of the head, so a longer head makes the test stricter.
    for (size_t i = 44; i < probe.head.size(); ++i)
        if (h[i] != 0) return false;
    return true;
}

// Searches the raw last bytes of the file. A zip keeps its directory there with uncompressed entry
// names, so names can be found without unpacking; only those within the probed tail are seen.
bool tail_holds(const MeshProbe& probe, std::string_view text) {
    const std::string_view tail(reinterpret_cast<const char*>(probe.tail.data()), probe.tail.size());
    return tail.find(text) != std::string_view::npos;
}

// A zip whose directory names the streamed archive's level file.
bool is_ssog_archive(const MeshProbe& probe) {
    // The four bytes are the signature of a zip's end-of-directory record.
    return tail_holds(probe, std::string_view("PK\x05\x06", 4)) && tail_holds(probe, "lod-meta.json");
}

// "meta.json" is also a part of "lod-meta.json", so a streamed archive could pass the name tests.
// The last condition keeps the two kinds apart whatever order they are asked in.
bool is_sog_archive(const MeshProbe& probe) {
    return tail_holds(probe, std::string_view("PK\x05\x06", 4)) && tail_holds(probe, "meta.json") &&
           tail_holds(probe, "means_l.webp") && !is_ssog_archive(probe);
}

// Shared base for formats that differ only in format number, name, extensions and sniff. Its
// decode ignores the folder and never asks for a standing view.
class SplatFormatDecoder : public MeshDecoder {
public:
    SplatFormatDecoder(int32_t format, std::span<const std::string_view> extensions)
        : format_(format), extensions_(extensions) {}
    std::span<const std::string_view> extensions() const override { return extensions_; }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        return decode_splat_scene(format_, name(), bytes, budget, cancel, user);
    }

private:
    int32_t format_;
    // A view, not a copy: the list must outlive the decoder, as the constant arrays below do.
    std::span<const std::string_view> extensions_;
};

constexpr std::string_view splat_extensions[] = {".splat"};
constexpr std::string_view ksplat_extensions[] = {".ksplat"};
constexpr std::string_view spz_extensions[] = {".spz"};
constexpr std::string_view sog_extensions[] = {".sog"};
// ".zip" says little about the content, so is_ssog_archive looks for the level file's name as
// well.
constexpr std::string_view ssog_extensions[] = {".ssog", ".zip"};

class SplatDecoder final : public SplatFormatDecoder {
public:
    SplatDecoder() : SplatFormatDecoder(Ts_Format_Splat, splat_extensions) {}
    std::string_view name() const override { return "splat"; }
    bool sniff(const MeshProbe& probe) const override { return is_splat_record_file(probe); }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override {
        // The probe may not have been consulted, so the real size is tested here. A file of 100
        // bytes, three records and 4 bytes over, is refused, as is an empty one.
        if (bytes.empty() || bytes.size() % 32 != 0)
            return Result<Scene>::failure("splat: the size is not a whole number of splats");
        return SplatFormatDecoder::decode(bytes, folder, budget, cancel, user);
    }
};

class KsplatDecoder final : public SplatFormatDecoder {
public:
    KsplatDecoder() : SplatFormatDecoder(Ts_Format_Ksplat, ksplat_extensions) {}
    std::string_view name() const override { return "ksplat"; }
    bool sniff(const MeshProbe& probe) const override { return is_ksplat_header(probe); }
};

class SpzDecoder final : public SplatFormatDecoder {
public:
    SpzDecoder() : SplatFormatDecoder(Ts_Format_Spz, spz_extensions) {}
    std::string_view name() const override { return "spz"; }
    bool sniff(const MeshProbe& probe) const override {
        return ts_sniff_spz(probe.head.data(), int64_t(probe.head.size())) != 0;
    }
};

// SOG archives: in viewer mode a capture with a standing place is a walk
// scene that opens at that view.
class SogDecoder final : public SplatFormatDecoder {
public:
    SogDecoder() : SplatFormatDecoder(Ts_Format_Sog, sog_extensions) {}
    std::string_view name() const override { return "sog"; }
    bool sniff(const MeshProbe& probe) const override { return is_sog_archive(probe); }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        // Calls the common path directly because the base class's decode has no way to ask for the
        // standing view.
        return decode_splat_scene(Ts_Format_Sog, name(), bytes, budget, cancel, user, budget.viewer_mode());
    }
};

// Streamed archives: in viewer mode the coarsest level without the
// environment (the scene is then walked and streamed finer); otherwise the
// finest level that fits a thumbnail's budget, environment included.
class SsogDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "ssog"; }
    std::span<const std::string_view> extensions() const override { return ssog_extensions; }
    bool sniff(const MeshProbe& probe) const override { return is_ssog_archive(probe); }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        CancelContext context{cancel, user};
        SplatCloud cloud;
        std::memset(&cloud, 0, sizeof cloud);
        const bool viewer = budget.viewer_mode();
        // The viewer passes 0 for both the budget and the environment flag; a background decode
        // passes its cap and 1.
        if (!ts_decode_ssog(bytes.data(), int64_t(bytes.size()), viewer ? 0 : MeshBudget::kBackgroundGeometryCap,
                            viewer ? 0 : 1, splat_cancel_adapter, &context, &cloud))
            return Result<Scene>::failure(error_of(cloud, name()));
        // Read now, because the next call frees the cloud.
        const Spawn spawn = viewer ? spawn_of(cloud) : Spawn{};
        Result<Scene> scene = scene_from_cloud(cloud, budget);
        if (scene.ok()) {
            Scene& s = scene.value();
            s.splats_streamed = viewer ? 1 : 0;
            // Unlike a SOG scene, a streamed one is walked in viewer mode even if no standing
            // place was found; has_spawn alone tells whether the two positions below count.
            s.walk_scene = viewer ? 1 : 0;
            s.has_spawn = spawn.found ? 1 : 0;
            s.spawn_position = spawn.position;
            s.spawn_target = spawn.target;
        }
        return scene;
    }
};

}  // namespace

// PLY has no decoder class here and is not registered below; callers that already know the file
// holds splats come in through this function.
Result<Scene> decode_splat_ply(std::span<const uint8_t> bytes, MeshBudget& budget, CancelCheck cancel, void* user) {
    return decode_splat_scene(Ts_Format_Ply, "ply", bytes, budget, cancel, user);
}

// Hands a new instance of each decoder to the registry. The classes are local to this file, so
// this is how they become reachable.
void add_splat_decoders(MeshDecoderRegistry& registry) {
    registry.add(std::make_unique<SplatDecoder>());
    registry.add(std::make_unique<KsplatDecoder>());
    registry.add(std::make_unique<SpzDecoder>());
    registry.add(std::make_unique<SsogDecoder>());
    registry.add(std::make_unique<SogDecoder>());
}

}  // namespace tarnwick
