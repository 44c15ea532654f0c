// LoadedFile: the outcome of one decode, built on the decode job's stack,
// moved to the heap, put into the window's LoadBox and taken by the window.
// Move-only. Every member starts defined, the reserved bytes of its blocks
// included, so a record that is copied block by block or compared never
// carries stack garbage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::platform {
class MappedFile;
}

namespace tarnwick::dopus {

// The file's bytes as read: mapped, or copied into `copy`.
struct LoadedBytes {
    // Made by the Windows reader; shared ownership keeps this portable
    // record free of the platform's file mapping type.
    std::shared_ptr<platform::MappedFile> mapping;
    std::vector<uint8_t> copy;
    int64_t offset = -1;
};

struct LoadedFile {
    LoadedFile();
    ~LoadedFile();
    LoadedFile(LoadedFile&&) noexcept;
    LoadedFile& operator=(LoadedFile&&) noexcept;
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    // 3 an image, 4 a model, 0 nothing decoded.
    int32_t kind = 0;
    // The stop flag was found set after reading or after decoding.
    uint8_t cancelled = 0;
    // The file carries the internet zone mark (":Zone.Identifier").
    uint8_t downloaded = 0;
    // A picture decoded fitted to the pane, shown until the whole picture
    // (the same open's next record) replaces it.
    uint8_t preview = 0;
    // From the query part of the source name.
    uint8_t query_flag = 0;
    std::wstring path;
    // The user text of a failure ("This file could not be read.", ...).
    std::wstring message;
    struct SourceBlock {
        uint8_t lead = 0;
        std::array<uint8_t, 31> bytes{};
        uint8_t tail = 0;
        uint64_t value_a = 0;
        uint32_t value_b = 0;
        uint16_t value_c = 0;
        uint64_t value_d = 0;
        uint64_t value_e = 0;
    } source;
    std::string source_text;
    uint64_t flag_a = 0;
    uint64_t flag_b = 0;
    std::string format_text;
    struct FormatBlock {
        uint64_t value_a = 0;
        uint64_t value_b = 0;
        uint64_t value_c = 0;
        std::array<uint8_t, 16> bytes{};
        uint32_t word = 0;
        uint32_t channels = 4;
        uint8_t on = 1;
        uint32_t value_d = 0;
        uint8_t flag = 0;
        uint32_t value_e = 0;
    } format;
    std::string format_note;
    LoadedBytes bytes;
    // The decoded picture; a `two_channel` of 2 is converted once after
    // decoding.
    Image image;
    uint32_t header_a = 0;
    uint32_t header_b = 0;
    // The picture size the image probe reported (0 when it gave none).
    int32_t probe_width = 0, probe_height = 0;
    // The decoder's notes about the file (channel names, display modes, the
    // mode a plain decode gives and its explanation).
    ImageNotes notes;
    // The name of the image decoder that recognised the file (empty when
    // none did): the pane starts its picture as the thumbnails show it.
    std::string decoder_name;
    std::vector<std::wstring> parts;
    int32_t part = -1;
    // The sprite-sheet description found beside a whole picture (kind none
    // when there is none).
    SheetRead sheet;
    Scene scene;
    // A copy of the model, made when a character record is made from it.
    Scene second_scene;
    std::unique_ptr<CharacterRecord> character;
    // The arrangement remembered for this model, when it holds objects and
    // the model is one of them.
    std::unique_ptr<SceneArrival> arrangement;
    struct StateBlock {
        uint8_t lead = 0;
        uint64_t values[4] = {0, 0, 0, 0};
        uint8_t flag = 0;
        std::array<uint8_t, 8> bytes{};
        uint32_t word = 0;
        uint64_t value = 0;
    } state;
    // The model's kept side rig, its animation document and its override
    // side rig (read with the model).
    std::optional<RigAsset> side_rig;
    std::optional<AnimAsset> animation;
    std::optional<RigAsset> second_rig;
    std::shared_ptr<const void> shared;
    // A rig and an animation read from the paths beside them (the rig's
    // flags: it equals the side rig that applies; it was written after it).
    std::optional<RigAsset> found_rig;
    std::wstring found_rig_path;
    uint8_t found_rig_flag_a = 0;
    uint8_t found_rig_flag_b = 0;
    // The unsaved weight painting kept for the model.
    std::shared_ptr<const WeightPaintDraft> paint_draft;
    std::optional<AnimAsset> found_animation;
    std::wstring found_animation_path;
    // The model's own animation file was written after its side record.
    bool found_animation_newer = false;
    uint64_t side_flag_a = 0;
    uint64_t side_flag_b = 0;
    uint64_t side_flag_c = 0;
    // The model's position digest, which ties a rig to its mesh.
    uint64_t digest = 0;
    // The key of the model's content beside its path (model_cache_key), and
    // the capture places of a walkable place (stored for the path, else for
    // that key).
    std::wstring content_key;
    CapturePlaces places;
    // The camera views kept for the model, and whether they are to be
    // kept under its content key too (they were found under the path alone).
    BookmarkSlots views{};
    bool share_views = false;
    // The setup remembered for the model in scenes.ini (empty for none, and
    // for a bare open).
    SceneLines remembered_setup;
    std::wstring view_text;
    uint64_t view_flag = 0;
    std::vector<std::wstring> view_list;
    // A first frame of the model rendered on the decode job at the pane's
    // size, BGRA rows from the top; empty when none was asked for or the
    // render was refused.
    std::vector<uint8_t> first_frame;
    int32_t first_frame_width = 0, first_frame_height = 0;
    // The key of the prepared request that frame answers, for the pane to
    // take it as the frame it would ask for; 0 when it is to ask anyway.
    uint64_t first_frame_key = 0;
    // The file's size, from the handle it was read through.
    uint64_t size = 0;
    // Stamped by the job with its ticket before it puts the record.
    uint64_t ticket = 0;
};

}  // namespace tarnwick::dopus
