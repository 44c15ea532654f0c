// Model decoders: the interface every model format implements, the record a
// decoder recognises a file by, and the ordered registry that picks the
// decoder for a file and runs the decode pipeline (decode under a budget,
// validate, admit the geometry, prepare textures and glowing-surface lights).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

class MeshBudget;

// What a decoder's sniff sees of a file of n bytes: the first min(n, 4096)
// bytes, the last 65,536 (the whole file when shorter) and n. It points into
// the caller's bytes and owns nothing.
struct MeshProbe {
    std::span<const uint8_t> head;
    std::span<const uint8_t> tail;
    uint64_t total_size = 0;
};

constexpr size_t mesh_probe_head_bytes = 4096;
constexpr size_t mesh_probe_tail_bytes = 65536;

MeshProbe make_mesh_probe(std::span<const uint8_t> bytes);

class MeshDecoder {
public:
    virtual ~MeshDecoder() = default;
    // Short lower-case name, the prefix of the decoder's log lines.
    virtual std::string_view name() const = 0;
    // Lower-case extensions with their leading dot.
    virtual std::span<const std::string_view> extensions() const = 0;
    virtual bool sniff(const MeshProbe& probe) const = 0;
    // Bytes that no decoder's sniff accepts but that this format's damaged
    // files look like (a file cut short): asked only after every sniff
    // refused, so that such a file is taken for this format and its decode
    // says what is wrong, without claiming anything another decoder reads.
    virtual bool sniff_damaged(const MeshProbe&) const { return false; }
    // The whole file; `folder` is the UTF-8 folder of the file (may be
    // empty), used to find the files the model names. The budget admits the
    // memory the decode takes; cancel (may be null) is polled with `user`
    // and may be called from worker threads.
    virtual Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                                 CancelCheck cancel, void* user) const = 0;
};

struct MeshDecodeOptions {
    bool viewer = true;             // the interactive viewer; false for background and thumbnail loads
    bool skip_texture_maps = false; // no texture work at load
    uint32_t texture_size = 0;      // cap of texture maps in pixels; 0 means 2048
    // The file's extension with its dot (any letter case), or empty. The
    // decoder is chosen by the bytes alone: a file no decoder recognises is
    // "unrecognised mesh format" under any name, so this does not choose.
    std::string_view extension;
    // The pixel size of the first view the viewer shows the model in; 0 when
    // not known yet (the maps are then sized for half the cap on both sides).
    uint32_t view_width = 0, view_height = 0;
};

// One process-wide ordered list of decoders; read-only once built, usable
// from any thread.
class MeshDecoderRegistry {
public:
    void add(std::unique_ptr<MeshDecoder> decoder);

    // With a hint (an extension with its dot, any letter case): the first
    // decoder that lists it and accepts the probe; otherwise, or when none
    // does, the first that accepts the probe; then the first that takes it
    // for a damaged file of its format (sniff_damaged); null when none.
    const MeshDecoder* find(const MeshProbe& probe, std::string_view extension_hint = {}) const;

    // The first decoder that lists the extension (with its dot, any letter
    // case); null when none does.
    const MeshDecoder* listing(std::string_view extension) const;
    // Every decoder's extensions in registry order, duplicates kept.
    std::vector<std::string_view> all_extensions() const;

    // The decode pipeline: the decoder chosen by sniffing alone decodes
    // under a MeshBudget for the mode; the scene is validated and finished
    // (validate_mesh), its geometry admitted by the budget, and in viewer
    // mode its glowing emissive maps decoded and its node bounds computed;
    // then its glowing-part lights are derived (derive_glowing_lights).
    // Texts: "unrecognised mesh format" (no decoder accepts the bytes), the
    // decoder's own, those of validate_mesh and of the budget unchanged,
    // "<decoder> decode: <reason>" for an exception. Every failure but the
    // first is logged as a warning led by the decoder's name.
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, CancelCheck cancel, void* user,
                         const MeshDecodeOptions& options = {}) const;

    size_t size() const { return decoders_.size(); }
    const MeshDecoder& at(size_t index) const { return *decoders_.at(index); }

private:
    std::vector<std::unique_ptr<MeshDecoder>> decoders_;
};

// Appends the model decoders of this build in their fixed order (mesh
// importers, then the voxel and volume decoders, then the splat decoders);
// a format whose decoder is not part of this build is absent.
void register_default_mesh_decoders(MeshDecoderRegistry& registry);

// The registry with the default decoders, built on first use.
const MeshDecoderRegistry& mesh_decoders();

// Factories of the voxel and volume decoders this build carries.
std::unique_ptr<MeshDecoder> make_vox_decoder();     // "vox": .vox, MagicaVoxel
std::unique_ptr<MeshDecoder> make_qb_decoder();      // "qb": .qb, Qubicle binary
std::unique_ptr<MeshDecoder> make_qmo_decoder();     // "qmo": .qmo, Qubicle model
std::unique_ptr<MeshDecoder> make_binvox_decoder();  // "binvox": .binvox
std::unique_ptr<MeshDecoder> make_sdf_decoder();     // "sdf": .sdf, .mol molecules and distance grids
// "volume": .dat, .nrrd, .nhdr; the data file a header names is read from
// the model's folder (a plain relative name below it only).
std::unique_ptr<MeshDecoder> make_volume_decoder();
std::unique_ptr<MeshDecoder> make_vdb_decoder();      // "vdb": .vdb, OpenVDB float grids
std::unique_ptr<MeshDecoder> make_nvdb_decoder();     // "nvdb": .nvdb, NanoVDB float grids
std::unique_ptr<MeshDecoder> make_octomap_decoder();  // "octomap": .bt, .ot
std::unique_ptr<MeshDecoder> make_ply_decoder();  // "ply": .ply, meshes and Gaussian splats
// The Gaussian-splat decoders this build carries, in their order: "splat"
// (.splat), "ksplat" (.ksplat), "spz" (.spz), "sog" (.sog).
void add_splat_decoders(MeshDecoderRegistry& registry);
// A Gaussian-splat PLY through the codec library's splat reader.
Result<Scene> decode_splat_ply(std::span<const uint8_t> bytes, MeshBudget& budget, CancelCheck cancel, void* user);

}  // namespace tarnwick
