// The display panel's fixed vocabulary: the card table (every card's id,
// its key in control paths, its title, the width its sheet gets and the
// tooltip of its toolbar entry), the eight toolbar sections, and the mode
// table (six display modes and the two editing states that replace them
// while they last). The tables are constant; lookups are linear.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::dopus {

struct CardInfo {
    int32_t id = 0;
    const char* key = nullptr;        // name of the card in control paths
    const char16_t* title = nullptr;  // only the cards opened from another control have one; else null
    int32_t width = 0;                // sheet width in pixels; 0 when the card has no sheet of its own width
    const char16_t* tooltip = nullptr;  // tooltip of its toolbar entry; null without one
};

// The 57 rows in their fixed order.
std::span<const CardInfo> card_table();
// The row of a card id, or null.
const CardInfo* find_card(int32_t id);
// The key or the title of a card; null for an id outside the table (and the
// title also for rows without one).
const char* card_key(int32_t id);
const char16_t* card_title(int32_t id);

struct SectionInfo {
    const char16_t* title = nullptr;
    std::span<const int32_t> ids;  // entry ids in toolbar order
};

// The eight sections: CAMERA, LOOK, RIGGING, ANIMATION, SCENE, READ, MAKE,
// RECALL.
std::span<const SectionInfo> section_table();
// True when one of the sections lists the id.
bool in_section(int32_t id);
// The index of the first section listing the id, or -1.
int32_t section_of(int32_t id);

struct ModeInfo {
    int32_t mode = 0;
    const char16_t* name = u"";
    const char* key = "";
    const char16_t* tooltip = u"";
    const char16_t* header = u"";
    std::span<const int32_t> own_ids;   // the cards that belong to the mode
    std::span<const int32_t> kept_ids;  // section entries kept on the toolbar; empty keeps every one
};
using ModeRow = ModeInfo;

inline constexpr int32_t kModeCount = 6;
inline constexpr int32_t kModeRowBase = 0x2E000;  // MODE card rows: base + mode

// The six display modes, indexed by mode.
std::span<const ModeInfo> mode_table();
// The row of a mode; mode 0's row for a mode outside 0..5.
const ModeInfo& mode_info(int32_t mode);
// The rows that replace the mode while weight painting and while fitting a
// skeleton.
const ModeInfo& painting_mode_row();
const ModeInfo& fitting_mode_row();

// True when the id is one of the own cards of any of the six modes.
bool is_mode_card(int32_t id);
// The heading an entry stands under in lists of entries: the first section
// listing the id; else the first display mode (1..5) whose own cards list
// it ("PRINT", "2D", ...); else "WEIGHT PAINT" for the weight painter's
// entries (Bones, undo and redo stroke, `weight_paint_ids`); else empty.
// heading_group numbers these headings: the sections 0..7, the modes
// 7 + mode, weight painting 13, none -1.
int32_t heading_group(int32_t id);
const char16_t* group_heading(int32_t id);

// True for the cards whose content is never regrouped: 16, 40, 338, 350,
// 408, 441 and 511.
bool card_skips_grouping(int32_t id);

}  // namespace tarnwick::dopus
