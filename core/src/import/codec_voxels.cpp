// The voxel and volume model decoders: each recognises its format by the
// file's first bytes and hands the whole file to the codec library's
// tv_decode; the mesh record comes back as a Scene.
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/import/model_refs.h"
#include "import/voxel_scene.h"
#include "voxels/abi.h"

namespace tarnwick {
namespace {

struct CancelContext {
    CancelCheck cancel = nullptr;
    void* user = nullptr;
};

// Called by the codec, possibly from its worker threads.
int32_t poll_cancel(void* context) {
    auto* c = static_cast<CancelContext*>(context);
    return c->cancel && c->cancel(c->user) ? 1 : 0;
}

// Companion files that a header names, read beside the model; their bytes
// stay alive until the decode returns.
struct SideFiles {
    std::string folder;  // UTF-8; empty refuses every request
    std::vector<std::vector<uint8_t>> buffers;
};

constexpr uint64_t max_side_file_bytes = uint64_t(1) << 30;

bool has_climb_or_root(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // a drive, with or without a separator
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

const uint8_t* read_side_file(void* store, const char* name, int64_t* size) {
    *size = 0;
    auto* files = static_cast<SideFiles*>(store);
    if (files->folder.empty() || !name) return nullptr;
    if (has_climb_or_root(name)) return nullptr;
    try {
        // The reference rules of every model apply too: no device names, no
        // links out of the folder, the very handle that was checked is read.
        Result<std::vector<uint8_t>> bytes = read_model_reference(files->folder, name, max_side_file_bytes);
        if (!bytes.ok() || bytes->empty()) return nullptr;
        files->buffers.push_back(std::move(bytes.value()));
        *size = static_cast<int64_t>(files->buffers.back().size());
        return files->buffers.back().data();
    } catch (...) {
        return nullptr;
    }
}

Result<Scene> decode_voxel_file(uint32_t format, std::span<const uint8_t> bytes, std::string_view folder,
                                MeshBudget& budget, CancelCheck cancel, void* user) {
    SideFiles files;
    files.folder = std::string(folder);
    CancelContext context{cancel, user};
    VoxelMesh record;
    std::memset(&record, 0, sizeof record);
    if (!tv_decode(format, bytes.data(), static_cast<int64_t>(bytes.size()), poll_cancel, &context, read_side_file,
                   &files, &record)) {
        size_t n = 0;
        while (n < sizeof record.error && record.error[n] != '\0') ++n;
        return Result<Scene>::failure(std::string(record.error, n));
    }
    return voxel_mesh_to_scene(record, budget);
}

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
    bool sniff(const MeshProbe& probe) const override { return head_starts_with(probe, "VOX ", 8); }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        // MagicaVoxel files name no companion files: the folder is not passed on.
        return decode_voxel_file(Tv_Format_Vox, bytes, {}, budget, cancel, user);
    }
};

}  // namespace

std::unique_ptr<MeshDecoder> make_vox_decoder() { return std::make_unique<VoxDecoder>(); }

}  // namespace tarnwick
