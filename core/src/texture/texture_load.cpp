/*
 * Turns a model's image references into entries of scene_.textures and checks the bytes they take
 * against the budget. A reference is expanded into candidate paths, resolved to a file and reduced
 * to a key; request then tells the caller whether that key still needs loading. New images pass
 * check_image_size or admit_image before decode_image stores them. admitted_ holds the running
 * charge, side_cap_ the side images are decoded down to (0 while they stay encoded), and a
 * non-empty error_ makes request turn down further textures. When a charge is refused, shrink
 * lowers the cap and recounts.
 */
#include "tarnwick/texture/texture_load.h"

#include "tarnwick/base/ascii.h"

#include <algorithm>

#include "base/saturating.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick {
namespace {

// Folds separators and ASCII case so that different spellings of one path give one key:
// "Maps\Wood.PNG" and "maps/wood.png" both become "maps/wood.png". Bytes outside A to Z, UTF-8
// sequences among them, pass through unchanged.
std::string resolved_key(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    std::string key(text.begin(), text.end());
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

void add_unique(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string_view shown_name(const SceneTexture& texture) {
    return texture.name.empty() ? std::string_view("<unnamed>") : std::string_view(texture.name);
}

}  // namespace

// Lists the paths to try for a reference, in order of preference: the text as given with forward
// slashes, then its last three, two and one segments, the longer tails also from one and two
// directories up. "C:\art\tex\wood.png" yields "C:/art/tex/wood.png", "art/tex/wood.png",
// "../art/tex/wood.png", "../../art/tex/wood.png", then the same for "tex/wood.png", and last
// "wood.png". A reference without usable segments yields just its own text.
std::vector<std::string> normalise_reference_path(std::string_view reference) {
    std::vector<std::string> out;
    std::string slashed(reference);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    add_unique(out, slashed);
    std::vector<std::string_view> segments;
    std::string_view rest(slashed);
    while (true) {
        const size_t cut = rest.find('/');
        const std::string_view segment = rest.substr(0, cut);
        if (!segment.empty() && segment != "." && segment != "..") segments.push_back(segment);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    // k is unsigned, so the loop has to stop at 1; with no segments it starts at 0 and is skipped.
    for (size_t k = std::min<size_t>(segments.size(), 3); k >= 1; --k) {
        std::string joined;
        for (size_t i = segments.size() - k; i < segments.size(); ++i) {
            if (!joined.empty()) joined += '/';
            joined += segments[i];
        }
        add_unique(out, joined);
        if (k >= 2) {
            add_unique(out, "../" + joined);
            add_unique(out, "../../" + joined);
        }
    }
    return out;
}

// The result is a view into the argument, so the caller's string must outlive it. A reference that
// ends in a separator gives an empty name.
std::string_view reference_file_name(std::string_view reference) {
    const size_t cut = reference.find_last_of("/\\");
    return cut == std::string_view::npos ? reference : reference.substr(cut + 1);
}

TextureLoad::TextureLoad(Scene& scene, MeshBudget& budget, uint32_t side_cap, std::string model_dir,
                         CancelCheck cancel_check, void* user, std::string_view importer, uint32_t expected_textures)
    : scene_(scene),
      budget_(budget),
      model_dir_(std::move(model_dir)),
      cancel_(cancel_check),
      user_(user),
      importer_(importer),
      side_cap_(side_cap),
      expected_(expected_textures) {}

const ImageDecoderRegistry& TextureLoad::decoders() const { return image_decoders(); }

// Returns the first candidate that has a key, or the last failed record, so the caller tests key
// to see whether anything was found. Failures are cached as well, which means a file that appears
// later in the load is not noticed.
const ResolvedTexture& TextureLoad::resolve(const std::vector<std::string>& candidates) {
    static const ResolvedTexture empty;
    const ResolvedTexture* last = &empty;
    for (const std::string& candidate : candidates) {
        auto it = resolved_.find(candidate);
        if (it == resolved_.end()) {
            ResolvedTexture record;
            record.resolved = resolve_model_uri(model_dir_, candidate);
            if (record.resolved.ok()) record.key = resolved_key(record.resolved.path);
            it = resolved_.emplace(candidate, std::move(record)).first;
        }
        if (!it->second.key.empty()) return it->second;
        last = &it->second;
    }
    return *last;
}

// Gives a reference one of two identities: the file key if it resolves, otherwise a number tied to
// its exact text. Numbers start at 1 because 0 stands for no identity, as an empty reference gets.
// Repeats of one unresolved reference therefore share a slot.
void TextureLoad::reference_identity(std::string_view reference, uint64_t& identity, std::string& key) {
    identity = 0;
    key.clear();
    if (reference.empty()) return;
    key = resolve(normalise_reference_path(reference)).key;
    if (!key.empty()) return;
    auto it = unresolved_ids_.find(reference);
    if (it == unresolved_ids_.end())
        it = unresolved_ids_.emplace(std::string(reference), unresolved_ids_.size() + 1).first;
    identity = it->second;
}

TextureKey TextureLoad::make_key(std::string_view reference, bool colour) {
    TextureKey key;
    key.colour = colour ? 1 : 0;
    reference_identity(reference, key.identity_a, key.key_a);
    return key;
}

// The flag in the result is true just when the caller must load the image itself; otherwise the
// index is the answer, and -1 means no texture. A side cap of 1 turns loading off.
TextureLoad::Request TextureLoad::request(const TextureKey& key) {
    if (!error_.empty() || side_cap_ == 1 || key.empty()) return {false, -1};
    // Known keys are answered before the cancel and count checks, so reuse still works at the
    // limit. The stored index may be -1, which keeps a failed image from being tried again.
    if (auto it = slots_.find(key); it != slots_.end()) return {false, it->second};
    if (cancel_ && cancel_(user_)) {
        error_ = importer_ + ": cancelled";
        return {false, -1};
    }
    if (scene_.textures.size() >= kModelTextureLimit) {
        error_ = importer_ + ": model references more than " + std::to_string(kModelTextureLimit) +
                 " distinct textures, which is more than can be rendered";
        return {false, -1};
    }
    return {true, -1};
}

// Tests whether bytes fit on top of admitted_ but does not add them; the charge is made once the
// texture is stored. A refusal sets error_, which callers that recover through shrink must clear.
bool TextureLoad::admit(uint64_t bytes) {
    const std::string refusal = budget_.check_texture_images(saturating_add(bytes, admitted_));
    if (refusal.empty()) return true;
    error_ = importer_ + ": " + refusal;
    return false;
}

void TextureLoad::warn_single_image(std::string_view name, uint64_t bytes) const {
    TW_WARN("{}: image '{}' is {} MB on its own, past the {} MB ceiling for a single image; it is skipped and "
            "its material renders with its factors only",
            importer_, name, bytes >> 20, budget_.texture_limit() >> 20);
}

// Lowers the side cap until the expected number of maps fits, then decodes the encoded maps to it.
// With 100 maps and a 512 MB ceiling, a side of 2048 needs 1600 MB, so it halves to 1024, which
// needs 400 MB. An unknown or excessive count is taken as the limit. A side under 256 returns
// false before the cap, the charge or a texture has changed.
bool TextureLoad::shrink() {
    const uint64_t n = (expected_ == 0 || expected_ > kModelTextureLimit) ? kModelTextureLimit : expected_;
    const uint64_t ceiling = budget_.texture_limit();
    uint64_t side = side_cap_ == 0 ? kTextureDefaultSide : side_cap_ / 2;
    if (side < 256) return false;
    while (saturating_mul(saturating_mul(side * side, 4), n) > ceiling) {
        side /= 2;
        if (side < 256) return false;
    }
    const uint32_t b = static_cast<uint32_t>(side);
    for (SceneTexture& t : scene_.textures) {
        if (!t.texels.empty()) continue;
        if (t.source.empty() && !t.path.empty()) {
            std::vector<uint8_t> bytes;
            std::string why;
            if (!reread_texture_file(t, bytes, why)) {
                TW_WARN("{}: image '{}' could not be read again ({}); the writer reads it", importer_,
                        shown_name(t), why);
                continue;
            }
            t.source = SharedVec<uint8_t>(std::move(bytes));
        }
        if (!t.source.empty()) {
            std::string why;
            bool deferred = false;
            if (!decode_texels_checked(&decoders(), t, b, why, picture_pixel_limit, cancel_, user_,
                                             false, &deferred)) {
                if (deferred) note_deferred();
                TW_WARN("{}: image '{}' could not be decoded down ({}); it keeps its encoded bytes", importer_,
                        shown_name(t), why);
            }
        }
        // Bytes that came from a file can be read again, so they are released after a failed
        // decode; embedded bytes have no path to return to and stay.
        if (t.texels.empty() && !t.path.empty()) t.source.reset();
    }
    // The charge is counted afresh because encoded sizes in the old total have been replaced by
    // texel sizes. A texture holding neither counts at its declared size.
    uint64_t total = 0;
    for (const SceneTexture& t : scene_.textures) {
        if (!t.texels.empty()) total = saturating_add(total, t.texels.size());
        else if (!t.source.empty()) total = saturating_add(total, t.source.size());
        else total = saturating_add(total, t.declared_size);
    }
    admitted_ = total;
    side_cap_ = b;
    TW_WARN("{}: the texture set is past the {} MB ceiling; every map is decoded at {}x{} instead, which holds {} MB",
            importer_, ceiling >> 20, b, b, total >> 20);
    return true;
}

// Sizes a file, gets it admitted and only then reads it, so an image that does not fit is never
// loaded. When false is returned with failure still none, the image was refused for its size:
// error() is then set if the whole load must stop, and empty if just this image is skipped.
bool TextureLoad::check_image_size(const ResolvedTexture& file, std::string_view name, std::vector<uint8_t>& bytes,
                                   SceneTexture* source_record, ReadFailure* failure) {
    bytes.clear();
    const auto failed = [failure](ReadFailure why) {
        if (failure) *failure = why;
        return false;
    };
    failed(ReadFailure::none);
    uint64_t size = 0;
    int64_t time = 0;
    std::string why;
    if (!reference_status(file.resolved, size, time, why) || size == 0) return failed(ReadFailure::not_sized);
    const uint64_t ceiling = budget_.texture_limit();
    for (int attempt = 0;; ++attempt) {
        if (side_cap_ != 0 && size > ceiling) {
            warn_single_image(name, size);
            return false;
        }
        // Under a cap the cost is the decoded square, whatever the file size: a cap of 1024 costs
        // 4 MB. Without one, the encoded bytes are what is kept.
        const uint64_t cost = side_cap_ != 0 ? uint64_t{side_cap_} * side_cap_ * 4 : size;
        if (admit(cost)) break;
        // One shrink is allowed per image. After it the loop runs again with the new cap, and a
        // second refusal leaves error_ in place.
        if (attempt > 0 || !shrink()) return false;
        error_.clear();
    }
    if (source_record) {
        source_record->path = path_utf8(file.resolved.path);
        source_record->declared_size = size;
        source_record->source_time = time;
    }
    Result<std::vector<uint8_t>> read = read_reference(file.resolved, size);
    if (!read.ok()) return failed(ReadFailure::not_opened);
    // The size was taken before the read, so a file that changed in between is rejected here.
    if (read->size() != size) return failed(ReadFailure::truncated);
    bytes = std::move(read.value());
    return true;
}

int32_t TextureLoad::append(const TextureKey& key, SceneTexture texture) {
    const int32_t index = static_cast<int32_t>(scene_.textures.size());
    scene_.textures.push_back(std::move(texture));
    slots_[key] = index;
    return index;
}

// Puts nothing in the scene: it records the key as having no texture, so later requests get -1 at
// once. An existing slot is left alone.
int32_t TextureLoad::add_texture(const TextureKey& key) {
    slots_.emplace(key, -1);
    return -1;
}

// Stores an image whose size the caller has already had admitted. With a cap it is decoded now;
// without one just the header is read and the encoded bytes are kept, unless the pixel count is
// too high. Failure warns and records the key with -1, leaving error_ empty so that the load goes
// on.
int32_t TextureLoad::decode_image(const TextureKey& key, SceneTexture texture) {
    std::string why;
    bool deferred = false;
    if (side_cap_ != 0) {
        if (!decode_texels_checked(&decoders(), texture, side_cap_, why, picture_pixel_limit, cancel_,
                                         user_, false, &deferred)) {
            if (deferred) {
                note_deferred();
                move_deferred_into_scene();
            }
            TW_WARN("{}: image '{}' could not be decoded ({}); its material renders with its factors only", importer_,
                    shown_name(texture), why);
            return add_texture(key);
        }
    } else {
        const ByteView bytes(texture.source.data(), texture.source.size());
        Result<ImageInfo> header = decoders().probe_header(bytes);
        if (!header.ok()) {
            TW_WARN("{}: image '{}' has a header that could not be read ({}); its material renders with its factors "
                    "only",
                    importer_, shown_name(texture), header.error());
            return add_texture(key);
        }
        texture.source_width = header->width;
        texture.source_height = header->height;
        const uint64_t pixels = uint64_t{header->width} * header->height;
        if (pixels > kTextureDecodeDownPixels) {
            if (!decode_texels_checked(&decoders(), texture, kTextureDefaultSide, why, picture_pixel_limit,
                                             cancel_, user_, false, &deferred)) {
                if (deferred) {
                    note_deferred();
                    move_deferred_into_scene();
                }
                TW_WARN("{}: image '{}' declares {}x{} ({} megapixels) and could not be decoded down to the {} "
                        "megapixel ceiling ({}); its material renders with its factors only",
                        importer_, shown_name(texture), header->width, header->height, pixels >> 20,
                        kTextureDecodeDownPixels >> 20, why);
                return add_texture(key);
            }
            // The earlier admission covered the encoded size, so the texels need a check of their
            // own. A refusal here sets error_ and ends the load.
            if (!admit(texture.texels.size())) return add_texture(key);
            TW_WARN("{}: image '{}' declares {}x{} ({} megapixels), past the {} megapixel ceiling a single texture "
                    "may be decoded from; it is decoded at {}x{} instead",
                    importer_, shown_name(texture), header->width, header->height, pixels >> 20,
                    kTextureDecodeDownPixels >> 20, texture.decoded_width, texture.decoded_height);
        }
    }
    if (!texture.texels.empty()) admitted_ = saturating_add(admitted_, texture.texels.size());
    else if (side_cap_ != 0) admitted_ = saturating_add(admitted_, uint64_t{side_cap_} * side_cap_ * 4);
    else admitted_ = saturating_add(admitted_, texture.source.size());
    // Must follow the charge above, which reads source.size(). Embedded images are kept because
    // they have no path to be read from again.
    if (budget_.viewer_mode() && texture.texels.empty() && !texture.path.empty()) texture.source.reset();
    return append(key, std::move(texture));
}

int32_t TextureLoad::add_decoded(const TextureKey& key, SceneTexture texture) {
    if (!admit(texture.texels.size())) return add_texture(key);
    admitted_ = saturating_add(admitted_, texture.texels.size());
    return append(key, std::move(texture));
}

// Does the admission of check_image_size for bytes already in memory. The single-image test is
// repeated after shrink because it applies only under a cap, and shrink may just have set one.
bool TextureLoad::admit_image(uint64_t bytes, std::string_view name) {
    const uint64_t ceiling = budget_.texture_limit();
    if (side_cap_ != 0 && bytes > ceiling) {
        warn_single_image(name, bytes);
        return false;
    }
    if (admit(side_cap_ != 0 ? uint64_t{side_cap_} * side_cap_ * 4 : bytes)) return true;
    if (!shrink()) return false;
    error_.clear();
    if (bytes > ceiling) {
        warn_single_image(name, bytes);
        return false;
    }
    return admit(uint64_t{side_cap_} * side_cap_ * 4);
}

// Copies the flag that decodes may raise from worker threads into the scene. Call it from the
// thread that owns the scene, after those decodes have ended.
void TextureLoad::move_deferred_into_scene() {
    if (deferred_.load(std::memory_order_relaxed)) scene_.textures_out_of_memory = 1;
}

void TextureLoad::note_exception(std::string_view reference, const char* what) {
    TW_WARN("{}: texture '{}' could not be loaded ({}); its material renders with its factors only", importer_,
            printable_excerpt(reference, 120), what ? what : "unknown error");
}

bool BesideModelReader::operator()(TextureLoad& load, std::string_view reference, std::vector<uint8_t>& bytes,
                                   SceneTexture* source_record) const {
    const std::string name = printable_excerpt(reference, 120);
    const ResolvedTexture& file = load.resolve(normalise_reference_path(reference));
    if (!file.key.empty() && load.check_image_size(file, name, bytes, source_record)) return true;
    // With an error set the load is stopping for another reason, and this warning would mislead.
    if (load.error().empty())
        TW_WARN("{}: texture '{}' is not beside the model; its material will render with its factors only",
                load.importer(), name);
    return false;
}

}  // namespace tarnwick
