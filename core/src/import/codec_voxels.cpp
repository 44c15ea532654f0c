// The voxel and volume model decoders: each recognises its format by the
// file's first bytes and hands the whole file to the codec library's
// tv_decode; the mesh record comes back as a Scene.
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import/voxel_scene.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/import/mesh_registry.h"

namespace tarnwick {
namespace {

// Recognises voxel, volume, molecule and distance-grid files from the probe's head and turns them
// into scenes. Every decoder's decode ends in decode_voxel_file, which sets up the cancel context
// and the side-file store on its stack, runs the codec and passes the finished record to
// voxel_mesh_to_scene with the budget. During that run the codec calls back into poll_cancel and
// read_side_file. Only VolumeDecoder passes the model's folder on; the others give an empty one,
// which turns every side-file request down. The make functions at the end give out the decoders,
// whose classes are local to this file.
struct CancelContext {
    CancelCheck cancel = nullptr;
    void* user = nullptr;
};

// Called by the codec, possibly from its worker threads.
int32_t poll_cancel(void* context) {
    auto* c = static_cast<CancelContext*>(context);
    // Since workers may call this, the caller's callback must bear calls from several threads. A
    // null callback means the decode is never cancelled.
    return c->cancel && c->cancel(c->user) ? 1 : 0;
}

// Companion files that a header names, read beside the model; their bytes
// stay alive until the decode returns.
struct SideFiles {
    std::string folder;  // UTF-8; empty refuses every request
    // Grows by one entry per file read. Growth moves the inner vectors but not their heap data, so
    // pointers already given to the codec stay valid.
    std::vector<std::vector<uint8_t>> buffers;
};

// 1 GiB, the limit for each single companion file.
constexpr uint64_t max_side_file_bytes = uint64_t(1) << 30;

// True means the name is refused. It works on the text alone, with both slash kinds as separators
// on every platform: "data/vol.raw" passes, while "/vol.raw", "C:vol.raw" and "data/../vol.raw" do
// not.
bool has_climb_or_root(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    // A drive (with or without a separator) or an alternate data stream.
    if (name.find(':') != std::string_view::npos) return true;
    size_t start = 0;
    // Walks the name part by part. For "a/.." the parts are "a" at 0 and ".." at 2, which is
    // refused. Only a part that is exactly ".." counts, so "..a" passes. The <= lets an empty last
    // part through and still keeps start within what substr accepts.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        // After the last part, end is the name's length, so start goes one past it and the loop
        // ends.
        start = end + 1;
    }
    return false;
}

// The codec's callback for a companion file. It returns bytes owned by the store, or null with
// size 0 for any refusal or failure, so the codec cannot tell a forbidden name from a missing
// file.
const uint8_t* read_side_file(void* store, const char* name, int64_t* size) {
    *size = 0;
    auto* files = static_cast<SideFiles*>(store);
    // The null test must come before has_climb_or_root, whose string_view parameter would
    // otherwise be built from a null pointer.
    if (files->folder.empty() || !name) return nullptr;
    if (has_climb_or_root(name)) return nullptr;
    // The caller is the codec library, so no exception, such as a failed allocation, may leave
    // this function.
    try {
        // The reference rules of every model apply too: no device names, no
        // links out of the folder, the very handle that was checked is read.
        Result<std::vector<uint8_t>> bytes = read_model_reference(files->folder, name, max_side_file_bytes);
        // An empty file is treated like one that could not be read.
        if (!bytes.ok() || bytes->empty()) return nullptr;
        // Stored first and measured afterwards, since the size and pointer must come from the
        // buffer that stays in the store.
        files->buffers.push_back(std::move(bytes.value()));
        *size = static_cast<int64_t>(files->buffers.back().size());
        return files->buffers.back().data();
    } catch (...) {
        return nullptr;
    }
}

// The one route from file bytes to a scene. An empty folder is allowed and means that the model
// gets no companion files.
Result<Scene> decode_voxel_file(uint32_t format, std::span<const uint8_t> bytes, std::string_view folder,
                                MeshBudget& budget, CancelCheck cancel, void* user) {
    // Must outlive the decode call below, because the codec reads straight from the buffers held
    // here.
    SideFiles files;
    files.folder = std::string(folder);
    CancelContext context{cancel, user};
    VoxelMesh record;
    // Starts the record with null pointers, zero counts and an empty error text.
    std::memset(&record, 0, sizeof record);
    if (!tv_decode(format, bytes.data(), static_cast<int64_t>(bytes.size()), poll_cancel, &context, read_side_file,
                   &files, &record)) {
        // Stops at the buffer's end too, in case the error text fills it without a NUL.
        size_t n = 0;
        while (n < sizeof record.error && record.error[n] != '\0') ++n;
        return Result<Scene>::failure(std::string(record.error, n));
    }
    return voxel_mesh_to_scene(record, budget);
}

// Compares the start of the head with text. at_least can ask for more bytes than are compared, so
// that a caller may read past the text or turn away a file too short to be real; a head shorter
// than the text itself always fails.
bool head_starts_with(const MeshProbe& probe, std::string_view text, size_t at_least) {
    return probe.head.size() >= at_least && probe.head.size() >= text.size() &&
           std::memcmp(probe.head.data(), text.data(), text.size()) == 0;
}

class VoxDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "vox"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".vox"};
        return list;
    }
    // Four bytes are compared but eight required, so a file that ends right after its magic is not
    // claimed.
    bool sniff(const MeshProbe& probe) const override { return head_starts_with(probe, "VOX ", 8); }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        // MagicaVoxel files name no companion files: the folder is not passed on.
        return decode_voxel_file(Tv_Format_Vox, bytes, {}, budget, cancel, user);
    }
};

// Reads a little-endian word of the head. Callers check the head's size first.
uint32_t head_u32(const MeshProbe& probe, size_t at) { return codecs::read_le32(probe.head, at); }

// A voxel format whose files name no companion files: the folder is not
// passed on, so every side-file request is refused.
template <uint32_t Format>
class PlainVoxelDecoder : public MeshDecoder {
public:
    // Subclasses add only the name, the extensions and sniff. The empty folder makes
    // read_side_file return null at its first test.
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        return decode_voxel_file(Format, bytes, {}, budget, cancel, user);
    }
};

class QbDecoder final : public PlainVoxelDecoder<Tv_Format_Qb> {
public:
    std::string_view name() const override { return "qb"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".qb"};
        return list;
    }
    // Version 1.1 (only its first two bytes), four flag words of 0 or 1 and
    // a matrix count that is not 0.
    bool sniff(const MeshProbe& probe) const override {
        // 24 bytes cover every read below: the flag words at 4, 8, 12 and 16, and the count in
        // bytes 20 to 23.
        if (probe.head.size() < 24 || probe.head[0] != 1 || probe.head[1] != 1) return false;
        for (size_t at = 4; at <= 16; at += 4)
            if (head_u32(probe, at) > 1) return false;
        return head_u32(probe, 20) != 0;
    }
};

class QmoDecoder final : public PlainVoxelDecoder<Tv_Format_Qmo> {
public:
    std::string_view name() const override { return "qmo"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".qmo"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        // The name starts at the second byte; the first is a number that must be 4 or more. Five
        // bytes are therefore needed before the compare.
        return probe.head.size() >= 5 && probe.head[0] >= 4 && std::memcmp(probe.head.data() + 1, "QBCL", 4) == 0;
    }
};

class BinvoxDecoder final : public PlainVoxelDecoder<Tv_Format_Binvox> {
public:
    std::string_view name() const override { return "binvox"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".binvox"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override { return head_starts_with(probe, "#binvox", 7); }
};

// Finds text anywhere in the head, not just at its start. A marker that lies beyond the probed
// bytes is not seen.
bool head_contains(const MeshProbe& probe, std::string_view text) {
    const std::string_view head(reinterpret_cast<const char*>(probe.head.data()), probe.head.size());
    return head.find(text) != std::string_view::npos;
}

// Raw volumes: the one family whose headers name a data file beside them.
class VolumeDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "volume"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".dat", ".nrrd", ".nhdr"};
        return list;
    }
    // Either the NRRD magic at the very start, or both field names of a text header in any order
    // and place. 15 is the length of "ObjectFileName:", so a shorter head cannot match.
    bool sniff(const MeshProbe& probe) const override {
        return head_starts_with(probe, "NRRD", 4) ||
               (probe.head.size() >= 15 && head_contains(probe, "ObjectFileName:") &&
                head_contains(probe, "Resolution:"));
    }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override {
        // The folder goes along here, so read_side_file can open the data file that a header
        // names.
        return decode_voxel_file(Tv_Format_Volume, bytes, folder, budget, cancel, user);
    }
};

class OctomapDecoder final : public PlainVoxelDecoder<Tv_Format_Octomap> {
public:
    std::string_view name() const override { return "octomap"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".bt", ".ot"};
        return list;
    }
    // Both the binary and the full tree files open with this same line start, so one test serves
    // .bt and .ot.
    bool sniff(const MeshProbe& probe) const override { return head_starts_with(probe, "# Octomap OcTree", 16); }
};

// Molecules (an MDL counts line names its version) or a text distance grid
// (a first line of exactly three unsigned integers).
class SdfDecoder final : public PlainVoxelDecoder<Tv_Format_Sdf> {
public:
    std::string_view name() const override { return "sdf"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".sdf", ".mol"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        // Version marks are searched in the whole head, because free text lines stand before the
        // counts line in a molecule file.
        if (probe.head.size() >= 5 && (head_contains(probe, "V2000") || head_contains(probe, "V3000"))) return true;
        const std::string_view head(reinterpret_cast<const char*>(probe.head.data()), probe.head.size());
        const size_t feed = head.find('\n');
        // Without a line feed the first line may be cut off, and its numbers could not be counted
        // reliably.
        if (head.empty() || feed == std::string_view::npos) return false;
        int runs = 0;
        bool in_digits = false;
        for (char c : head.substr(0, feed)) {
            const bool digit = c >= '0' && c <= '9';
            // Any other character ends the test, so a minus sign or a decimal point rules the grid
            // out. The carriage return is let through for files with CRLF line ends.
            if (!digit && c != ' ' && c != '\t' && c != '\r') return false;
            // Counts a number at its first digit only: "10 20 30" gives 3 runs, not 6, while "10
            // 20" gives 2 and is refused.
            if (digit && !in_digits) ++runs;
            in_digits = digit;
        }
        return runs == 3;
    }
};

class VdbDecoder final : public PlainVoxelDecoder<Tv_Format_Vdb> {
public:
    std::string_view name() const override { return "vdb"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".vdb"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        static constexpr uint8_t magic[8] = {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0};
        // The pattern contains zero bytes, so it is compared as raw memory with a fixed length and
        // not as a string literal.
        return probe.head.size() >= 8 && std::memcmp(probe.head.data(), magic, 8) == 0;
    }
};

class NvdbDecoder final : public PlainVoxelDecoder<Tv_Format_Nvdb> {
public:
    std::string_view name() const override { return "nvdb"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".nvdb"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        // The text has seven characters, but eight bytes are required so that head[7] can be read.
        // That byte must be '0', '1' or '2'; a file with '3' there is not claimed.
        return head_starts_with(probe, "NanoVDB", 8) && (probe.head[7] == '0' || probe.head[7] == '1' ||
                                                         probe.head[7] == '2');
    }
};

}  // namespace

// Each make function returns a new decoder that the caller owns. The decoders hold no data of
// their own, so nothing carries over from one decode to the next.
std::unique_ptr<MeshDecoder> make_nvdb_decoder() { return std::make_unique<NvdbDecoder>(); }
std::unique_ptr<MeshDecoder> make_vdb_decoder() { return std::make_unique<VdbDecoder>(); }
std::unique_ptr<MeshDecoder> make_sdf_decoder() { return std::make_unique<SdfDecoder>(); }
std::unique_ptr<MeshDecoder> make_octomap_decoder() { return std::make_unique<OctomapDecoder>(); }
std::unique_ptr<MeshDecoder> make_volume_decoder() { return std::make_unique<VolumeDecoder>(); }
std::unique_ptr<MeshDecoder> make_vox_decoder() { return std::make_unique<VoxDecoder>(); }
std::unique_ptr<MeshDecoder> make_qb_decoder() { return std::make_unique<QbDecoder>(); }
std::unique_ptr<MeshDecoder> make_qmo_decoder() { return std::make_unique<QmoDecoder>(); }
std::unique_ptr<MeshDecoder> make_binvox_decoder() { return std::make_unique<BinvoxDecoder>(); }

}  // namespace tarnwick
