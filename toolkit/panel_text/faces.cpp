// The face table: the two UI faces, opened once per process (through the
// system's font service, else from files), and the fallback faces the
// worker adds later.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "face_source.h"
#include "tarnwick/base/files.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/panel_text/snapshot.h"

namespace tarnwick::panel_text {
namespace {

// Read only when a face is opened: a lock is cheap enough.
std::mutex g_source_lock;
FaceSource g_source;

FaceSource installed_source() {
    std::lock_guard<std::mutex> hold(g_source_lock);
    return g_source;
}

// Slots are filled once and never emptied; a slot is read only after the
// faces-open flag or a published snapshot names it.
std::array<std::atomic<FontSlot*>, kFaceSlots> g_slots{};
// Goes from 0 to 2 when the main faces open, then up by one per fallback. Slots below it are
// filled.
std::atomic<int64_t> g_filled{0};
std::atomic<bool> g_faces_open{false};
std::once_flag g_system_once;

using codecs::read_be16;
using codecs::read_be32;

// The table record tagged `tag`: its offset and length, or false. Records
// are read only while one lies wholly within the file.
bool find_table(const uint8_t* bytes, size_t length, const char tag[4], uint32_t& offset, uint32_t& size) {
    // The header takes 12 bytes and each record 16, so record 2 starts at byte 44. The offset and
    // size returned are not compared with the file's length; callers must do that before reading
    // the table.
    if (!bytes || length <= 11) return false;
    const uint32_t tables = read_be16(bytes + 4);
    for (uint64_t i = 0; i < tables; ++i) {
        const uint64_t at = 12 + i * 16;
        if (at + 16 > length) return false;
        if (bytes[at] == uint8_t(tag[0]) && bytes[at + 1] == uint8_t(tag[1]) && bytes[at + 2] == uint8_t(tag[2]) &&
            bytes[at + 3] == uint8_t(tag[3])) {
            offset = read_be32(bytes + at + 8);
            size = read_be32(bytes + at + 12);
            return true;
        }
    }
    return false;
}

// Returns null when the source gives no bytes or the weight differs. A file without a readable
// weight counts as 0 and is refused too.
std::unique_ptr<FontSlot> open_gdi_face(std::u16string_view name, uint16_t weight) {
    std::vector<uint8_t> bytes = face_bytes(name);
    if (bytes.empty()) return nullptr;
    // A substituted face of another weight is never used.
    if (font_weight_class(bytes.data(), bytes.size()) != weight) return nullptr;
    return open_face_bytes(std::move(bytes), 0);
}

}  // namespace

FontSlot::~FontSlot() { tf_close(handle); }

void set_face_source(FaceSource source) {
    std::lock_guard<std::mutex> hold(g_source_lock);
    g_source = source;
}

// The source is copied under the lock and called after its release, so a replacement function may
// itself call set_face_source.
std::vector<uint8_t> face_bytes(std::u16string_view face_name) {
    const FaceSource s = installed_source();
    return s.face_bytes ? s.face_bytes(face_name) : read_system_face_bytes(face_name);
}

std::filesystem::path fonts_folder() {
    const FaceSource s = installed_source();
    return s.fonts_folder ? s.fonts_folder() : system_fonts_folder();
}

uint16_t font_weight_class(const uint8_t* bytes, size_t length) {
    uint32_t offset = 0, size = 0;
    if (!find_table(bytes, length, "OS/2", offset, size)) return 0;
    // The weight is the two bytes at offset + 4, so the file must reach offset + 6: a table at 200
    // needs a length of at least 206.
    if (uint64_t(offset) + 5 >= length) return 0;
    return read_be16(bytes + offset + 4);
}

std::string font_family_name(const uint8_t* bytes, size_t length) {
    uint32_t offset = 0, size = 0;
    if (!find_table(bytes, length, "name", offset, size)) return {};
    // The end is clamped to the file, so a table size that overstates what is there cannot lead
    // reads past the buffer. The sums are 64-bit so that they don't wrap.
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + size, length);
    if (uint64_t(offset) + 6 > end) return {};
    const uint8_t* table = bytes + offset;
    const uint32_t count = read_be16(table + 2), strings = read_be16(table + 4);
    // Best record: Windows Unicode in US English, then any Windows Unicode,
    // then Macintosh Roman.
    int best_rank = 0;
    uint64_t best_at = 0, best_length = 0;
    bool best_wide = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t rec = uint64_t(offset) + 6 + i * 12;
        if (rec + 12 > end) break;
        const uint8_t* r = bytes + rec;
        const uint16_t platform = read_be16(r), encoding = read_be16(r + 2), language = read_be16(r + 4),
                       id = read_be16(r + 6);
        // Name id 1 is the family name.
        if (id != 1) continue;
        int rank = 0;
        if (platform == 3 && (encoding == 1 || encoding == 10)) rank = language == 0x409 ? 3 : 2;
        else if (platform == 1 && encoding == 0) rank = 1;
        // Among records of equal rank the first one wins.
        if (rank <= best_rank) continue;
        const uint64_t at = uint64_t(offset) + strings + read_be16(r + 10), n = read_be16(r + 8);
        // A string that runs past the table is skipped before the rank is raised, so an intact
        // record of lower rank can still supply the name.
        if (at + n > end) continue;
        best_rank = rank;
        best_at = at;
        best_length = n;
        best_wide = platform == 3;
    }
    std::string name;
    auto put = [&](uint32_t c) { name.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?'); };
    // Windows strings are big-endian 16-bit units and an odd last byte is dropped; the Macintosh
    // ones are single bytes. Both stop at 64 characters. With no usable record best_length is
    // still 0 and the name comes out empty.
    if (best_wide)
        for (uint64_t i = 0; i + 1 < best_length && name.size() < 64; i += 2) put(read_be16(bytes + best_at + i));
    else
        for (uint64_t i = 0; i < best_length && name.size() < 64; ++i) put(bytes[best_at + i]);
    return name;
}

std::unique_ptr<FontSlot> open_face_bytes(std::vector<uint8_t> bytes, int32_t face_index) {
    if (bytes.empty()) return nullptr;
    auto slot = std::make_unique<FontSlot>();
    // The bytes move into the slot before the font is opened, so the handle is made over storage
    // the slot owns and must not be changed while the handle is in use.
    slot->bytes = std::move(bytes);
    slot->handle = tf_open(slot->bytes.data(), int64_t(slot->bytes.size()), face_index);
    if (!slot->handle) return nullptr;
    tf_metrics(slot->handle, &slot->metrics);
    return slot;
}

// Failures of any kind, exceptions included, come back as null, so callers have a single case to
// test.
std::unique_ptr<FontSlot> open_face_file_in(const std::filesystem::path& folder, std::string_view file_name,
                                            int32_t face_index) {
    try {
        Result<std::vector<uint8_t>> bytes = read_file(folder / std::filesystem::path(file_name));
        if (!bytes.ok()) return nullptr;
        return open_face_bytes(std::move(bytes.value()), face_index);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<FontSlot> open_face_file(std::string_view file_name, int32_t face_index) {
    return open_face_file_in(fonts_folder(), file_name, face_index);
}

namespace {

// Expects two non-null faces and passes their ownership to the table. The flag is stored last,
// with release order: a thread that sees it set through faces_open also sees both slots and the
// count.
void fill_main_slots(std::unique_ptr<FontSlot> regular, std::unique_ptr<FontSlot> semibold) {
    g_slots[0].store(regular.release());
    g_slots[1].store(semibold.release());
    g_filled.store(2);
    g_faces_open.store(true, std::memory_order_release);
}

}  // namespace

// The system source gets one attempt per process, and both faces must open or neither is kept.
// After a failure the flag stays clear, and later calls just report it, so they return true once
// open_main_face_files has succeeded.
bool ensure_system_faces() {
    std::call_once(g_system_once, [] {
        auto regular = open_gdi_face(u"Segoe UI", 400);
        auto semibold = regular ? open_gdi_face(u"Segoe UI Semibold", 600) : nullptr;
        if (regular && semibold) fill_main_slots(std::move(regular), std::move(semibold));
    });
    return faces_open();
}

bool faces_open() { return g_faces_open.load(std::memory_order_acquire); }

// The worker's file path for the main faces (called only while the flag is
// clear, by the one worker).
bool open_main_face_files(std::string& missing) {
    // Nothing is installed until both files are open: if the second fails, the first is closed on
    // return. The missing name is written on failure only.
    auto regular = open_face_file("segoeui.ttf", 0);
    if (!regular) {
        missing = "segoeui.ttf";
        return false;
    }
    auto semibold = open_face_file("seguisb.ttf", 0);
    if (!semibold) {
        missing = "seguisb.ttf";
        return false;
    }
    fill_main_slots(std::move(regular), std::move(semibold));
    return true;
}

const FontSlot* face_slot(uint32_t slot) {
    // An index past the table gives null, and so does a slot not filled yet, so callers must test
    // the result.
    if (slot >= uint32_t(kFaceSlots)) return nullptr;
    return g_slots[slot].load(std::memory_order_acquire);
}

// The first fallback lands in slot 2. The count is loaded and later stored, not raised in one
// atomic step, so two threads must not add faces at once. The slot is written before the count
// that covers it. A refused face is freed with its argument.
bool add_fallback_face(std::unique_ptr<FontSlot> slot) {
    const int64_t n = g_filled.load();
    if (n < 2 || n >= kFaceSlots || !slot) return false;
    g_slots[size_t(n)].store(slot.release(), std::memory_order_release);
    g_filled.store(n + 1);
    return true;
}

int64_t filled_face_count() { return g_filled.load(); }

// Read from the open regular face's own name table, not from the name it was requested by; empty
// until the main faces are open.
std::string panel_text_face_name() {
    const FontSlot* regular = faces_open() ? face_slot(0) : nullptr;
    if (!regular) return {};
    return font_family_name(regular->bytes.data(), regular->bytes.size());
}

}  // namespace tarnwick::panel_text
