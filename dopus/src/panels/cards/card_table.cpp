/*
 * Holds the fixed tables of cards, sections and modes, and answers lookups on them by control id.
 * A section or mode is a named list of ids, and one id may stand in several lists, so the order of
 * the searches decides which heading it gets. heading_group() folds sections, modes and weight
 * painting into one run of numbers, and group_heading() turns such a number back into text. Both
 * depend on the order and number of rows in kSections and kModes.
 */
#include "tarnwick/panels/cards/card_table.h"

#include <algorithm>

#include "tarnwick/panels/cards/panel_modes.h"
#include "tarnwick/panels/ids/accumulated_ids.h"
#include "tarnwick/panels/ids/anim_file_ids.h"
#include "tarnwick/panels/ids/animation_ids.h"
#include "tarnwick/panels/ids/bookmarks_ids.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/cartoon_ids.h"
#include "tarnwick/panels/ids/characters_ids.h"
#include "tarnwick/panels/ids/effects_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/key_channels_ids.h"
#include "tarnwick/panels/ids/key_shape_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/mannequin_ids.h"
#include "tarnwick/panels/ids/model_info_ids.h"
#include "tarnwick/panels/ids/motion_ids.h"
#include "tarnwick/panels/ids/move_ids.h"
#include "tarnwick/panels/ids/notice_ids.h"
#include "tarnwick/panels/ids/overhang_ids.h"
#include "tarnwick/panels/ids/pixel_look_ids.h"
#include "tarnwick/panels/ids/places_ids.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/panels/ids/presentation_ids.h"
#include "tarnwick/panels/ids/print_ids.h"
#include "tarnwick/panels/ids/recent_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/rendering_ids.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/panels/ids/shading_ids.h"
#include "tarnwick/panels/ids/shots_ids.h"
#include "tarnwick/panels/ids/sprite_export_ids.h"
#include "tarnwick/panels/ids/sprite_maps_ids.h"
#include "tarnwick/panels/ids/sprite_sheet_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/timing_ids.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/variants_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/panels/ids/volume_ids.h"
#include "tarnwick/panels/ids/volumetric_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"

namespace tarnwick::dopus {

namespace {

// Each row fills either the title or the last text and leaves the other null, so card_title()
// gives null for many valid cards. find_card() returns the first row with an id, so a repeated id
// would hide the later row.
constexpr CardInfo kCards[] = {
    {toolbar_ids::kModeChip, "sections", u"Sections", 300, nullptr},
    {toolbar_ids::kMore, "more", nullptr, 216, u"More controls"},
    {environment_ids::kCard, "environment", nullptr, 396, u"Environment"},
    {lighting_ids::kCard, "lighting", nullptr, 396, u"Lighting"},
    {tone_ids::kCard, "tone", nullptr, 320, u"Tone: exposure, gamma, operator, channel"},
    {effects_ids::kCard, "effects", nullptr, 320, u"Effects"},
    {rendering_ids::kCard, "rendering", nullptr, 320, u"Traced effects"},
    {cartoon_ids::kCard, "cartoon", nullptr, 628, u"Cartoon"},
    {pixel_look_ids::kCard, "pixel_look", nullptr, 300, u"Pixel look"},
    {accumulated_ids::kCard, "accumulated", nullptr, 320, u"Depth of field, soft shadows and motion blur"},
    {volumetric_ids::kCard, "volumetric", nullptr, 320, u"Haze in the air, lit by the lamps"},
    {volume_ids::kCard, "volume", nullptr, 320, u"Volume"},
    {model_info_ids::kCard, "model_info", nullptr, 344, u"Model info"},
    {viewpoint_ids::kCard, "viewpoint", nullptr, 304, u"Viewpoint"},
    {bookmarks_ids::kCard, "bookmarks", nullptr, 304, u"Bookmarks"},
    {shading_ids::kCard, "shading", nullptr, 304, u"Shading mode"},
    {floor_ids::kCard, "floor", nullptr, 396, u"Floor"},
    {print_ids::kSizeCard, "measure", nullptr, 260, u"How big this is, in millimetres"},
    {print_ids::kPrintBedCard, "print_bed", nullptr, 340, u"Will it fit the machine"},
    {overhang_ids::kCard, "overhang", nullptr, 340, u"Where supports will be needed"},
    {print_ids::kThumbnailsCard, "thumbnails", nullptr, 340, u"What a lister thumbnail shows"},
    {print_ids::kHealthCard, "print_health", nullptr, 340, u"Is the surface closed"},
    {print_ids::kVolumeCard, "print_volume", nullptr, 340, u"How much it will weigh"},
    {print_ids::kLayFlatCard, "lay_flat", nullptr, 340, u"Which face is the largest flat one"},
    {print_ids::kLayersCard, "layers", nullptr, 340, u"The model cut at one layer"},
    {print_ids::kThinWallsCard, "thin_walls", nullptr, 340, u"Which walls are too thin to print"},
    {reset_ids::kCard, "reset", nullptr, 200, u"Reset"},
    {capture_ids::kCard, "capture", nullptr, 320, u"Capture a still"},
    {presentation_ids::kCard, "presentation", nullptr, 304, u"Presentation"},
    {animation_ids::kCard, "animation", nullptr, 396, u"Animation"},
    {timeline_ids::kCard, "timeline", nullptr, 396, u"Timeline"},
    {pose_ids::kCard, "pose", nullptr, 396, u"Pose a limb"},
    {motion_ids::kCard, "motion", nullptr, 396, u"Motion"},
    {rig_ids::kCard, "rig", nullptr, 396, u"Fit a skeleton"},
    {sprite_sheet_ids::kCard, "sprite", nullptr, 304, u"Sprite sheet"},
    {sprite_maps_ids::kCard, "sprite_maps", nullptr, 304, u"Maps"},
    {sprite_export_ids::kCard, "sprite_export", nullptr, 304, u"Export"},
    {mannequin_ids::kCard, "mannequin", nullptr, 320, u"Mannequin colours"},
    {setups_ids::kCard, "setups", nullptr, 340, u"Named setups"},
    {places_ids::kCard, "places", nullptr, 340, u"Places"},
    {shots_ids::kCard, "shots", nullptr, 424, u"Shot templates"},
    {variants_ids::kCard, "variants", nullptr, 300, u"Material variants"},
    {characters_ids::kCard, "characters", nullptr, 340, u"Character"},
    {scene_ids::kCard, "objects", nullptr, 340, u"Scene"},
    {recent_ids::kCard, "recent", nullptr, 396, u"Recently opened"},
    {scripts_ids::kCard, "scripts", nullptr, 396, u"Scripts"},
    {notice_ids::kInstallCard, "install", nullptr, 344,
     u"Models are not drawn until the missing render files are restored; reinstall to fix it."},
    {notice_ids::kBlockedCard, "blocked", nullptr, 460,
     u"Windows blocks previews of downloaded files - click to clear the mark"},
    {notice_ids::kShortfallCard, "shortfall", nullptr, 344,
     u"This picture was drawn without some of what the settings asked for"},
    {toolbar_ids::kDocumentation, "documentation", nullptr, 0, u"Documentation"},
    {cameras_ids::kSheet, "cameras", u"Cameras", 360, nullptr},
    {move_ids::kCard, "values", u"Move, rotate and scale", 240, nullptr},
    {timing_ids::kSheet, "timing", u"Timing", 300, nullptr},
    {record_ids::kSheet, "record", u"Record", 304, nullptr},
    {anim_file_ids::kSheet, "anim_file", u"Animation file", 304, nullptr},
    {key_shape_ids::kSheet, "key_shape", u"Key shape", 340, nullptr},
    {key_channels_ids::kSheet, "key_channels", u"What a key holds", 300, nullptr},
};
// Adding or removing a row means changing this count as well.
static_assert(std::size(kCards) == 57);

// Sections mix cards with plain toolbar controls. The three toolbar ids here have no row in
// kCards, so find_card() returns null for them even though section_of() knows them.
constexpr int32_t kCamera[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, toolbar_ids::kWalk,
                               places_ids::kCard, viewpoint_ids::kCard};
// The cartoon card is also in k2dOwn. Sections are searched first, so its heading is LOOK and not
// 2D.
constexpr int32_t kLook[] = {environment_ids::kCard, floor_ids::kCard, toolbar_ids::kShowFloor,
                             toolbar_ids::kFloorAndGrid, toolbar_ids::kGrid, lighting_ids::kCard,
                             toolbar_ids::kMoveLights, tone_ids::kCard, effects_ids::kCard, cartoon_ids::kCard,
                             accumulated_ids::kCard, volumetric_ids::kCard, volume_ids::kCard, rendering_ids::kCard};
// The same five ids as kRiggingOwn. While they are listed here, heading_group() gives them the
// section number 2 and does not reach the mode's number 9; the text is RIGGING either way.
constexpr int32_t kRigging[] = {rig_ids::kCard, pose_ids::kCard, motion_ids::kCard, mannequin_ids::kCard, characters_ids::kCard};
constexpr int32_t kAnimation[] = {animation_ids::kCard};
constexpr int32_t kScene[] = {scene_ids::kCard, toolbar_ids::kSceneAndTimeline, timeline_ids::kCard, variants_ids::kCard,
                              scripts_ids::kCard, reset_ids::kCard};
constexpr int32_t kRead[] = {model_info_ids::kCard, shading_ids::kCard, toolbar_ids::kScaleReference,
                             toolbar_ids::kOriginAndAxes, print_ids::kSizeCard};
// The thumbnails card is placed here and not in kPrintOwn, so its heading is MAKE and
// is_mode_card() is false for it.
constexpr int32_t kMake[] = {capture_ids::kCard, shots_ids::kCard, presentation_ids::kCard, print_ids::kThumbnailsCard};
constexpr int32_t kRecall[] = {toolbar_ids::kResetView, toolbar_ids::kSaveScene, setups_ids::kCard, bookmarks_ids::kCard,
                               recent_ids::kCard};

// A row's position is its section number, from 0 for CAMERA to 7 for RECALL. Moving a row
// renumbers the groups that heading_group() returns.
constexpr SectionInfo kSections[] = {
    {u"CAMERA", kCamera},   {u"LOOK", kLook},   {u"RIGGING", kRigging}, {u"ANIMATION", kAnimation},
    {u"SCENE", kScene},     {u"READ", kRead},   {u"MAKE", kMake},       {u"RECALL", kRecall},
};
// With eight rows the sections use 0 to 7 and mode 1 becomes 8. A ninth section would also be 8,
// and group_heading() would then show its title for the print cards.
static_assert(std::size(kSections) == 8);  // heading_group numbers the modes after them

// None of these is in a section, so all of them reach the mode search in heading_group() and get 7
// + 1 = 8, the PRINT heading.
constexpr int32_t kPrintOwn[] = {print_ids::kPrintBedCard, print_ids::kLayFlatCard, overhang_ids::kCard,
                                 print_ids::kThinWallsCard, print_ids::kLayersCard, print_ids::kHealthCard,
                                 print_ids::kVolumeCard};
// The lists of kept ids play no part in the lookups below: heading_group() and is_mode_card() read
// the own lists alone. Callers receive the kept ones through mode_table() and mode_info().
constexpr int32_t kPrintKept[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, viewpoint_ids::kCard,
                                  toolbar_ids::kResetView, reset_ids::kCard, floor_ids::kCard, toolbar_ids::kShowFloor,
                                  toolbar_ids::kGrid, toolbar_ids::kFloorAndGrid, scene_ids::kCard, toolbar_ids::kSaveScene,
                                  print_ids::kSizeCard, model_info_ids::kCard, shading_ids::kCard,
                                  toolbar_ids::kScaleReference};
constexpr int32_t kRiggingOwn[] = {rig_ids::kCard, pose_ids::kCard, motion_ids::kCard, mannequin_ids::kCard, characters_ids::kCard};
// The ids of k2dKept plus the timeline card and the scene-and-timeline control. kAnimationKept
// holds these too and adds the pose card, so a control meant for all three modes has to be entered
// in each list.
constexpr int32_t kRiggingKept[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, viewpoint_ids::kCard,
                                    toolbar_ids::kResetView, reset_ids::kCard, floor_ids::kCard,
                                    toolbar_ids::kShowFloor, toolbar_ids::kGrid, toolbar_ids::kFloorAndGrid, scene_ids::kCard,
                                    toolbar_ids::kSaveScene, timeline_ids::kCard, toolbar_ids::kSceneAndTimeline};
constexpr int32_t kAnimationOwn[] = {animation_ids::kCard};
constexpr int32_t kAnimationKept[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, viewpoint_ids::kCard,
                                      toolbar_ids::kResetView, reset_ids::kCard, floor_ids::kCard,
                                      toolbar_ids::kShowFloor, toolbar_ids::kGrid, toolbar_ids::kFloorAndGrid, scene_ids::kCard,
                                      toolbar_ids::kSaveScene, timeline_ids::kCard, toolbar_ids::kSceneAndTimeline,
                                      pose_ids::kCard};
// Apart from the cartoon card these stand in no section, so they get 7 + 4 = 11 and the 2D
// heading.
constexpr int32_t k2dOwn[] = {sprite_sheet_ids::kCard, cartoon_ids::kCard, pixel_look_ids::kCard,
                              sprite_maps_ids::kCard, sprite_export_ids::kCard};
constexpr int32_t k2dKept[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, viewpoint_ids::kCard,
                               toolbar_ids::kResetView, reset_ids::kCard, floor_ids::kCard, toolbar_ids::kShowFloor,
                               toolbar_ids::kGrid, toolbar_ids::kFloorAndGrid, scene_ids::kCard, toolbar_ids::kSaveScene};
// Both ids are in kCamera as well, so they are headed CAMERA and the number 12 for this mode does
// not come out of heading_group().
constexpr int32_t kSplatOwn[] = {toolbar_ids::kWalk, places_ids::kCard};
constexpr int32_t kSplatKept[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, viewpoint_ids::kCard};

// mode_info() uses the mode as an index, so each row must sit at the position equal to its
// panel_modes constant. Surplus rows fail to compile, but missing ones would be left blank. The
// first row has empty lists and doubles as the fallback for a mode out of range.
const ModeInfo kModes[kModeCount] = {
    {panel_modes::kSections, u"", "", u"Sections", u"", {}, {}},
    {panel_modes::kPrint, u"Print", "print", u"Print - will it fit, and will it print", u"PRINT", kPrintOwn,
     kPrintKept},
    {panel_modes::kRigging, u"Rigging", "motion", u"Rigging - fit a skeleton and pose it", u"RIGGING", kRiggingOwn,
     kRiggingKept},
    {panel_modes::kAnimation, u"Animation", "animation", u"Animation - where keys are made", u"ANIMATION",
     kAnimationOwn, kAnimationKept},
    {panel_modes::k2d, u"2D", "2d", u"2D - the model as sprites", u"2D", k2dOwn, k2dKept},
    {panel_modes::kGaussianSplat, u"Gaussian Splat", "splat", u"Gaussian Splat - a capture", u"GAUSSIAN SPLAT",
     kSplatOwn, kSplatKept},
};

// Read directly by heading_group(), because weight painting has no row in kModes. For the same
// reason is_mode_card() does not find these ids.
constexpr int32_t kPaintingOwn[] = {weight_paint_ids::kBonesCard, weight_paint_ids::kUndoStroke,
                                    weight_paint_ids::kRedoStroke};
constexpr int32_t kPaintingKept[] = {toolbar_ids::kOrbitCentre, toolbar_ids::kFreeCamera, toolbar_ids::kResetView};
// The rig card is in the SCENE-side tables as RIGGING, so its heading stays RIGGING during fitting
// too.
constexpr int32_t kFittingOwn[] = {rig_ids::kCard};
constexpr int32_t kFittingKept[] = {toolbar_ids::kUndo, toolbar_ids::kRedo, toolbar_ids::kOrbitCentre,
                                    toolbar_ids::kFreeCamera, toolbar_ids::kResetView};

// This row and kFitting carry 0 as their mode. Passing that to mode_info() gives the first row of
// kModes, so these two are reached through their own accessors below.
const ModeInfo kPainting{0, u"Weight paint", "", u"[Weight paint. The cross leaves painting.]", u"WEIGHT PAINT",
                         kPaintingOwn, kPaintingKept};
const ModeInfo kFitting{0, u"Fit skeleton", "", u"[Fit skeleton. The cross leaves fitting.]", u"FIT SKELETON",
                        kFittingOwn, kFittingKept};

bool holds(std::span<const int32_t> ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

// The span views a static array, so it and the pointers from find_card() stay valid for the whole
// run.
std::span<const CardInfo> card_table() { return kCards; }

const CardInfo* find_card(int32_t id) {
    for (const CardInfo& c : kCards)
        if (c.id == id) return &c;
    return nullptr;
}

const char* card_key(int32_t id) {
    const CardInfo* c = find_card(id);
    return c ? c->key : nullptr;
}

// Null has two causes: the id has no row, or its row has no title. Callers must test before using
// the text.
const char16_t* card_title(int32_t id) {
    const CardInfo* c = find_card(id);
    return c ? c->title : nullptr;
}

std::span<const SectionInfo> section_table() { return kSections; }

// Returns the position of the first section that lists the id, or -1. The tone card gives 1, for
// LOOK.
int32_t section_of(int32_t id) {
    for (size_t i = 0; i < std::size(kSections); ++i)
        if (holds(kSections[i].ids, id)) return int32_t(i);
    return -1;
}

bool in_section(int32_t id) { return section_of(id) >= 0; }

std::span<const ModeInfo> mode_table() { return kModes; }

// A negative mode, or one at or past kModeCount, gets the first row, so the reference is valid for
// any input.
const ModeInfo& mode_info(int32_t mode) { return mode >= 0 && mode < kModeCount ? kModes[mode] : kModes[0]; }

const ModeInfo& painting_mode_row() { return kPainting; }
const ModeInfo& fitting_mode_row() { return kFitting; }

// Looks at own ids only, and regardless of sections: the cartoon card counts as a mode card
// although its heading comes from LOOK.
bool is_mode_card(int32_t id) {
    for (const ModeInfo& m : kModes)
        if (holds(m.own_ids, id)) return true;
    return false;
}

// Tries sections, then modes, then weight painting, and the first hit wins. The tone card gives 1,
// the print bed card 8, the sprite sheet card 11, the undo-stroke control 13, and an id in none of
// the lists -1.
int32_t heading_group(int32_t id) {
    if (const int32_t section = section_of(id); section >= 0) return section;
    // Starts at 1 because the first row owns nothing.
    for (int32_t m = 1; m < kModeCount; ++m)
        if (holds(kModes[m].own_ids, id)) return 7 + m;
    // 13 is free while the last mode is 5, since that gives 12. One more row in kModes would reach
    // 13 and share the number with painting, so this constant and the one in group_heading() would
    // have to move together.
    return holds(kPaintingOwn, id) ? 13 : -1;
}

const char16_t* group_heading(int32_t id) {
    const int32_t group = heading_group(id);
    // An id without a group gets an empty string and not null, unlike card_title().
    if (group < 0) return u"";
    if (group < int32_t(std::size(kSections))) return kSections[size_t(group)].title;
    // Undoes the 7 + m of heading_group(): 11 gives row 4, the 2D header. Painting has to be
    // picked out first, because 13 - 7 = 6 lies past the last row.
    return group == 13 ? kPainting.header : kModes[group - 7].header;
}

// make_card_sheet() asks this before grouping. A listed card keeps its flat body and its given
// width, though its first heading can still move into the header row.
bool card_skips_grouping(int32_t id) {
    constexpr int32_t kSkip[] = {model_info_ids::kCard,      toolbar_ids::kMore,       recent_ids::kCard,
                                 notice_ids::kShortfallCard, notice_ids::kBlockedCard, toolbar_ids::kModeChip,
                                 timeline_ids::kCard};
    return holds(kSkip, id);
}

}  // namespace tarnwick::dopus
