// Texture loading of a model import: one `TextureLoad` per import turns the
// texture references of the importer's materials into scene textures. It
// resolves every reference beside the model (through the checked model
// reference resolution only), reads each file within the budget's texture
// ceiling, de-duplicates textures by `TextureKey` (a failure is remembered as
// -1 and not tried again), decides which images are decoded at import time
// and at what size, and shrinks the whole texture set to a smaller side when
// it does not fit the ceiling.
//
// Importers share the code through templates: each supplies only its way of
// reading a referenced file (a callable
//   bool reader(TextureLoad&, std::string_view reference, std::vector<uint8_t>& bytes,
//               SceneTexture* source_record)
// that fills the bytes and, when the pointer is not null, the texture's source
// record) and its name for messages ("obj", "gltf", ...).
//
// Texture problems never fail an import: they are warnings and the slot stays
// -1. Only `error()` fails it: "<importer>: cancelled", "<importer>: model
// references more than 512 distinct textures, which is more than can be
// rendered", or "<importer>: " followed by the budget's refusal that stands
// after the texture set was shrunk.
//
// Everything runs on the importer's thread; only the packs (texture_pack.h)
// decode one source on a task of its own.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

class MeshBudget;

// The most distinct textures one model may reference.
inline constexpr size_t kModelTextureLimit = 512;
// Images above this many pixels are decoded down at import when no side cap
// is in force.
inline constexpr uint64_t kTextureDecodeDownPixels = 16777216;
// Side an image is decoded at when it is over the pixel limit above, and the
// pack side without a cap.
inline constexpr uint32_t kTextureDefaultSide = 2048;

// Kinds of a TextureKey.
inline constexpr uint8_t kTextureKindSingle = 0;
inline constexpr uint8_t kTextureKindMetallicRoughness = 1;
inline constexpr uint8_t kTextureKindBaseColorAlpha = 2;
inline constexpr uint8_t kTextureKindMetallicRoughnessInverted = 3;

// The ordered key of one scene texture. Identities are 0 for a resolved or
// absent reference; for a reference that could not be resolved, a value
// unique to its text within the import. Resolved keys are empty when
// unresolved or absent.
struct TextureKey {
    uint64_t identity_a = 0, identity_b = 0;
    std::string key_a, key_b;
    uint8_t colour = 0;  // 1: colour data read as sRGB; 0: linear data
    uint8_t kind = kTextureKindSingle;
    int32_t channel_a = -1, channel_b = -1;

    bool empty() const { return identity_a == 0 && identity_b == 0 && key_a.empty() && key_b.empty(); }
    auto operator<=>(const TextureKey&) const = default;
};

// A resolved reference with its key: the path as UTF-8 with "/" separators
// and ASCII letters in lower case; empty when refused (see `resolved.refusal`).
struct ResolvedTexture {
    ResolvedReference resolved;
    std::string key;
};

// The candidate forms of one reference, in the order they are tried, without
// repeats: the reference with "\" made "/", then for k = min(segments, 3)
// down to 1 the last k segments (empty, "." and ".." dropped) joined by "/",
// for k >= 2 also prefixed with "../" and "../../".
std::vector<std::string> normalise_reference_path(std::string_view reference);

// The file name part of a reference (after the last "/" or "\").
std::string_view reference_file_name(std::string_view reference);

class TextureLoad {
public:
    // `side_cap`: 0 no cap, 1 no texture is loaded at all, else the largest
    // side an image is decoded to. `expected_textures`: the importer's count
    // of distinct texture files (0 when unknown).
    TextureLoad(Scene& scene, MeshBudget& budget, uint32_t side_cap, std::string model_dir, CancelCheck cancel,
                void* user, std::string_view importer, uint32_t expected_textures);
    TextureLoad(const TextureLoad&) = delete;
    TextureLoad& operator=(const TextureLoad&) = delete;

    Scene& scene() { return scene_; }
    MeshBudget& budget() { return budget_; }
    std::string_view importer() const { return importer_; }
    const std::string& model_dir() const { return model_dir_; }
    CancelCheck cancel() const { return cancel_; }
    void* user() const { return user_; }
    uint32_t side_cap() const { return side_cap_; }
    uint64_t admitted_bytes() const { return admitted_; }
    // Empty while the import may go on; the importer fails with it otherwise.
    const std::string& error() const { return error_; }
    const ImageDecoderRegistry& decoders() const;

    // The first candidate whose resolution has a key, else the last one's
    // record; an empty record for no candidates. Each candidate is resolved
    // once per import.
    const ResolvedTexture& resolve(const std::vector<std::string>& candidates);
    // Identity and resolved key of one reference (both empty when absent).
    void reference_identity(std::string_view reference, uint64_t& identity, std::string& key);
    // Kind 0, channels -1, from the reference's candidates.
    TextureKey make_key(std::string_view reference, bool colour);

    struct Request {
        bool make = false;   // true: the caller makes the texture
        int32_t slot = -1;   // when not making: the slot to use
    };
    // False with -1 when an error text is set, the side cap is 1 or the key is
    // empty; false with the mapped slot for a known key; false with -1 after a
    // cancel or at the distinct-texture limit (both set the error text).
    Request request(const TextureKey& key);

    // Why a file gave no bytes, for an importer that tells it itself: its
    // size could not be read or is 0, it could not be opened, or it held
    // fewer bytes than its size. `none` for a refusal by the ceilings.
    enum class ReadFailure : uint8_t { none, not_sized, not_opened, truncated };
    // Reads a resolved file within the ceilings (shrinking the texture set
    // when it does not fit); the source record is filled when asked for.
    bool check_image_size(const ResolvedTexture& file, std::string_view name, std::vector<uint8_t>& bytes,
                          SceneTexture* source_record, ReadFailure* failure = nullptr);
    // Admits a single encoded image and appends it; its slot or -1.
    int32_t decode_image(const TextureKey& key, SceneTexture texture);
    // Admits a composed texture by its texel bytes and appends it; -1 when
    // refused.
    int32_t add_decoded(const TextureKey& key, SceneTexture texture);
    // Records the key unavailable unless it is mapped already; -1.
    int32_t add_texture(const TextureKey& key);
    // Admission of an image held inside the model file (n encoded bytes).
    bool admit_image(uint64_t bytes, std::string_view name);

    // Marks that a decode was refused only because too many images were being
    // decoded at once (any thread), and moves that mark into the scene.
    void note_deferred() { deferred_.store(true, std::memory_order_relaxed); }
    void move_deferred_into_scene();
    // Logs an exception caught at a template boundary; the slot stays -1.
    void note_exception(std::string_view reference, const char* what);

private:
    bool admit(uint64_t bytes);
    bool shrink();
    void warn_single_image(std::string_view name, uint64_t bytes) const;
    int32_t append(const TextureKey& key, SceneTexture texture);

    Scene& scene_;
    MeshBudget& budget_;
    std::string model_dir_;
    CancelCheck cancel_;
    void* user_;
    std::string importer_;
    uint32_t side_cap_;
    uint32_t expected_;
    std::map<TextureKey, int32_t> slots_;
    std::map<std::string, ResolvedTexture, std::less<>> resolved_;
    std::map<std::string, uint64_t, std::less<>> unresolved_ids_;
    uint64_t admitted_ = 0;
    std::string error_;
    std::atomic<bool> deferred_{false};
};

// The reader of importers whose references name files beside the model (the
// OBJ importer): resolves the candidates and reads the file within the
// ceilings; logs "<importer>: texture '<name>' is not beside the model; its
// material will render with its factors only" when nothing was read and no
// error text is set (the name is the reference's first 120 characters).
struct BesideModelReader {
    bool operator()(TextureLoad& load, std::string_view reference, std::vector<uint8_t>& bytes,
                    SceneTexture* source_record) const;
};

// One texture from a reference: -1 for a missing reference, a set error text
// or side cap 1; the key's slot when known; else the file is read by the
// reader, named by its file name part, given the colour flag and admitted.
// An unreadable reference is recorded unavailable (-1).
template <typename Reader>
int32_t texture_from_reference(TextureLoad& load, std::string_view reference, bool colour, Reader&& reader) {
    if (reference.empty() || !load.error().empty() || load.side_cap() == 1) return -1;
    try {
        const TextureKey key = load.make_key(reference, colour);
        const TextureLoad::Request r = load.request(key);
        if (!r.make) return r.slot;
        SceneTexture texture;
        std::vector<uint8_t> bytes;
        if (!reader(load, reference, bytes, &texture)) return load.add_texture(key);
        texture.source = SharedVec<uint8_t>(std::move(bytes));
        texture.name = std::string(reference_file_name(reference));
        texture.flags = colour ? 1 : 0;
        return load.decode_image(key, std::move(texture));
    } catch (const std::exception& e) {
        load.note_exception(reference, e.what());
    } catch (...) {
        load.note_exception(reference, nullptr);
    }
    return -1;
}

}  // namespace tarnwick
