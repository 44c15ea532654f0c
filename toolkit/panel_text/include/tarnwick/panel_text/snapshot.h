// The panel text's shared state as its units see it: faces, atlas pages,
// glyph and character entries, the published snapshot, the worker's request
// table, the batch bake and the atlas packer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnwick/codecs/font/abi.h"

namespace tarnwick::panel_text {

// One open face. The handle reads from `bytes`, which live as long as it.
struct FontSlot {
    std::vector<uint8_t> bytes;
    FontHandle* handle = nullptr;
    FontMetrics metrics{};

    FontSlot() = default;
    FontSlot(const FontSlot&) = delete;
    FontSlot& operator=(const FontSlot&) = delete;
    ~FontSlot();
};

inline constexpr int32_t kFaceSlots = 7;
inline constexpr int32_t kPageSide = 1024;
inline constexpr size_t kPageBytes = size_t(kPageSide) * kPageSide * 4;
inline constexpr size_t kRequestSlots = 4096;
// Glyphs are baked at 32 pixels per em with a distance range of 6 pixels.
inline constexpr double kBakeSize = 32.0;
inline constexpr double kBakeRange = 6.0;

// One atlas page: 1024 x 1024 texels of 4 bytes, rows from the top. Never
// written once published; a batch writes into a fresh copy.
struct Page {
    std::shared_ptr<std::vector<uint8_t>> pixels;
};

struct GlyphEntry {
    uint16_t page = 0, x = 0, y = 0, w = 0, h = 0;  // w == 0: nothing to draw
    float left = 0, bottom = 0, right = 0, top = 0;  // em units, y up, outer bitmap edges
};

struct CharEntry {
    uint8_t face = 0;
    uint32_t glyph = 0;  // 0 when no face has the code point
    float advance = 0;   // em units
};

constexpr uint64_t glyph_key(uint32_t face, uint32_t glyph) { return uint64_t(face) << 32 | glyph; }
constexpr uint64_t char_key(uint32_t face, uint32_t code_point) { return uint64_t(face) << 32 | code_point; }

struct Snapshot {
    std::vector<std::shared_ptr<Page>> pages;
    std::unordered_map<uint64_t, GlyphEntry> glyphs;
    std::unordered_map<uint64_t, CharEntry> chars;
    int64_t face_count = 0;
};

// The current snapshot (empty before the first publication), one atomic load.
std::shared_ptr<const Snapshot> current_snapshot();
// Publishes a snapshot with one atomic store and counts the batch.
void publish_snapshot(std::shared_ptr<const Snapshot> snapshot, bool count_batch);

// The once-only opening of the system faces; true when slots 0 and 1 hold
// them (also when the worker opened them from files).
bool ensure_system_faces();
bool faces_open();
// The worker's second path: "segoeui.ttf" and "seguisb.ttf" from the fonts
// folder into slots 0 and 1; on failure `missing` names the file.
bool open_main_face_files(std::string& missing);
// The slot of a filled face; null for a slot not filled.
const FontSlot* face_slot(uint32_t slot);
// Fills the next free fallback slot (worker only); false when all are full.
bool add_fallback_face(std::unique_ptr<FontSlot> slot);
int64_t filled_face_count();

// A face read from the fonts folder (the Windows fonts folder; natively the
// folder of the substitute faces), or from `folder` when given.
std::unique_ptr<FontSlot> open_face_file(std::string_view file_name, int32_t face_index);
std::unique_ptr<FontSlot> open_face_file_in(const std::filesystem::path& folder, std::string_view file_name,
                                            int32_t face_index);
// A face from the bytes of a whole font file, or null when tf_open refuses it.
std::unique_ptr<FontSlot> open_face_bytes(std::vector<uint8_t> bytes, int32_t face_index);

// The OS/2 weight class of a font file (0 when the table is missing or cut).
uint16_t font_weight_class(const uint8_t* bytes, size_t length);
// The family name of a font file's name table, printable ASCII only (other
// characters become '?'); empty when there is none.
std::string font_family_name(const uint8_t* bytes, size_t length);

// Asks the worker to resolve and bake one character (lock-free).
void request_glyph(uint32_t face, uint32_t code_point);

// The base code points, in order (211 entries, U+00D7 twice).
const std::vector<uint32_t>& base_code_points();

// --- batch baking and atlas packing ---

struct BakeJob {
    int32_t face = 0;
    uint32_t glyph = 0;
    uint32_t code_point = 0;
    GlyphBake result{};
    std::vector<uint8_t> pixels;
    bool baked = false;
};

// The shelf packer's cursor, carried from batch to batch.
struct AtlasCursor {
    int32_t page = -1;
    int32_t x = 1;
    int32_t shelf_y = 1;
    int32_t shelf_height = 0;
};

struct AtlasRect {
    int32_t page = 0, x = 0, y = 0, w = 0, h = 0;
};

// A place for a w x h bitmap (1-texel border and gap); may append a fresh
// zero-filled page to `snapshot`. Empty when the bitmap cannot fit a page.
std::optional<AtlasRect> allocate_atlas_rect(Snapshot& snapshot, AtlasCursor& cursor, int32_t w, int32_t h);

// The face and glyph that letter a character in `face`, trying the fallback
// faces for a code point the face lacks; may open them and raise face_count.
CharEntry resolve_glyph(int64_t& face_count, uint32_t face, uint32_t code_point);

// Bakes every job on up to one thread per 16 jobs.
void run_bake_jobs(std::vector<BakeJob>& jobs);
// True once stop_panel_text was called: the bake takes no more glyphs.
bool panel_text_stopping();

// The snapshot after one batch on top of `base` (may be null), packing with
// `cursor`; nothing is published.
std::shared_ptr<Snapshot> build_batch(const Snapshot* base, const std::vector<std::pair<uint32_t, uint32_t>>& requests,
                                      AtlasCursor& cursor);

// Builds the batch on the current snapshot with the process-wide cursor and
// publishes it (the worker only).
void bake_batch(const std::vector<std::pair<uint32_t, uint32_t>>& requests);

}  // namespace tarnwick::panel_text
