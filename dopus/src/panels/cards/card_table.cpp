#include "tarnwick/panels/cards/card_table.h"

#include <algorithm>

#include "tarnwick/panels/cards/panel_modes.h"
#include "tarnwick/panels/display/rig_ids.h"
#include "tarnwick/panels/display/scene_ids.h"
#include "tarnwick/panels/display/setups_ids.h"
#include "tarnwick/panels/display/weight_paint_ids.h"

namespace tarnwick::dopus {

namespace {

constexpr CardInfo kCards[] = {
    {441, "sections", u"Sections", 300, nullptr},
    {40, "more", nullptr, 216, u"More controls"},
    {13, "environment", nullptr, 396, u"Environment"},
    {14, "lighting", nullptr, 396, u"Lighting"},
    {15, "tone", nullptr, 320, u"Tone: exposure, gamma, operator, channel"},
    {41, "effects", nullptr, 320, u"Effects"},
    {487, "rendering", nullptr, 320, u"Traced effects"},
    {297, "cartoon", nullptr, 628, u"Cartoon"},
    {636, "pixel_look", nullptr, 300, u"Pixel look"},
    {353, "accumulated", nullptr, 320, u"Depth of field, soft shadows and motion blur"},
    {364, "volumetric", nullptr, 320, u"Haze in the air, lit by the lamps"},
    {685, "volume", nullptr, 320, u"Volume"},
    {16, "model_info", nullptr, 344, u"Model info"},
    {19, "viewpoint", nullptr, 304, u"Viewpoint"},
    {20, "bookmarks", nullptr, 304, u"Bookmarks"},
    {27, "shading", nullptr, 304, u"Shading mode"},
    {10, "floor", nullptr, 396, u"Floor"},
    {444, "measure", nullptr, 260, u"How big this is, in millimetres"},
    {443, "print_bed", nullptr, 340, u"Will it fit the machine"},
    {446, "overhang", nullptr, 340, u"Where supports will be needed"},
    {445, "thumbnails", nullptr, 340, u"What a lister thumbnail shows"},
    {739, "print_health", nullptr, 340, u"Is the surface closed"},
    {740, "print_volume", nullptr, 340, u"How much it will weigh"},
    {741, "lay_flat", nullptr, 340, u"Which face is the largest flat one"},
    {742, "layers", nullptr, 340, u"The model cut at one layer"},
    {743, "thin_walls", nullptr, 340, u"Which walls are too thin to print"},
    {385, "reset", nullptr, 200, u"Reset"},
    {29, "capture", nullptr, 320, u"Capture a still"},
    {144, "presentation", nullptr, 304, u"Presentation"},
    {320, "animation", nullptr, 396, u"Animation"},
    {511, "timeline", nullptr, 396, u"Timeline"},
    {423, "pose", nullptr, 396, u"Pose a limb"},
    {579, "motion", nullptr, 396, u"Motion"},
    {rig_ids::kCard, "rig", nullptr, 396, u"Fit a skeleton"},
    {342, "sprite", nullptr, 304, u"Sprite sheet"},
    {612, "sprite_maps", nullptr, 304, u"Maps"},
    {613, "sprite_export", nullptr, 304, u"Export"},
    {344, "mannequin", nullptr, 320, u"Mannequin colours"},
    {setups_ids::kCard, "setups", nullptr, 340, u"Named setups"},
    {705, "places", nullptr, 340, u"Places"},
    {419, "shots", nullptr, 424, u"Shot templates"},
    {402, "variants", nullptr, 300, u"Material variants"},
    {415, "characters", nullptr, 340, u"Character"},
    {scene_ids::kCard, "objects", nullptr, 340, u"Scene"},
    {338, "recent", nullptr, 396, u"Recently opened"},
    {820, "scripts", nullptr, 396, u"Scripts"},
    {143, "install", nullptr, 344,
     u"Models are not drawn until the missing render files are restored; reinstall to fix it."},
    {408, "blocked", nullptr, 460, u"Windows blocks previews of downloaded files - click to clear the mark"},
    {350, "shortfall", nullptr, 344, u"This picture was drawn without some of what the settings asked for"},
    {712, "documentation", nullptr, 0, u"Documentation"},
    {526, "cameras", u"Cameras", 360, nullptr},
    {540, "values", u"Move, rotate and scale", 240, nullptr},
    {567, "timing", u"Timing", 300, nullptr},
    {684, "record", u"Record", 304, nullptr},
    {856, "anim_file", u"Animation file", 304, nullptr},
    {627, "key_shape", u"Key shape", 340, nullptr},
    {667, "key_channels", u"What a key holds", 300, nullptr},
};
static_assert(std::size(kCards) == 57);

constexpr int32_t kCamera[] = {28, 18, 704, 705, 19};
constexpr int32_t kLook[] = {13, 10, 711, 700, 699, 14, 381, 15, 41, 297, 353, 364, 685, 487};
constexpr int32_t kRigging[] = {rig_ids::kCard, 423, 579, 344, 415};
constexpr int32_t kAnimation[] = {320};
constexpr int32_t kScene[] = {scene_ids::kCard, 701, 511, 402, 820, 385};
constexpr int32_t kRead[] = {16, 27, 33, 34, 444};
constexpr int32_t kMake[] = {29, 419, 144, 445};
constexpr int32_t kRecall[] = {11, 718, setups_ids::kCard, 20, 338};

constexpr SectionInfo kSections[] = {
    {u"CAMERA", kCamera},   {u"LOOK", kLook},   {u"RIGGING", kRigging}, {u"ANIMATION", kAnimation},
    {u"SCENE", kScene},     {u"READ", kRead},   {u"MAKE", kMake},       {u"RECALL", kRecall},
};
static_assert(std::size(kSections) == 8);  // heading_group numbers the modes after them

constexpr int32_t kPrintOwn[] = {443, 741, 446, 743, 742, 739, 740};
constexpr int32_t kPrintKept[] = {28, 18, 19, 11, 385, 10, 711, 699, 700, scene_ids::kCard, 718, 444, 16, 27, 33};
constexpr int32_t kRiggingOwn[] = {rig_ids::kCard, 423, 579, 344, 415};
constexpr int32_t kRiggingKept[] = {28, 18, 19, 11, 385, 10, 711, 699, 700, scene_ids::kCard, 718, 511, 701};
constexpr int32_t kAnimationOwn[] = {320};
constexpr int32_t kAnimationKept[] = {28, 18, 19, 11, 385, 10, 711, 699, 700, scene_ids::kCard, 718, 511, 701, 423};
constexpr int32_t k2dOwn[] = {342, 297, 636, 612, 613};
constexpr int32_t k2dKept[] = {28, 18, 19, 11, 385, 10, 711, 699, 700, scene_ids::kCard, 718};
constexpr int32_t kSplatOwn[] = {704, 705};
constexpr int32_t kSplatKept[] = {28, 18, 19};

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

constexpr int32_t kPaintingOwn[] = {weight_paint_ids::kBonesCard, weight_paint_ids::kUndoStroke,
                                    weight_paint_ids::kRedoStroke};
constexpr int32_t kPaintingKept[] = {28, 18, 11};
constexpr int32_t kFittingOwn[] = {rig_ids::kCard};
constexpr int32_t kFittingKept[] = {634, 635, 28, 18, 11};

const ModeInfo kPainting{0, u"Weight paint", "", u"[Weight paint. The cross leaves painting.]", u"WEIGHT PAINT",
                         kPaintingOwn, kPaintingKept};
const ModeInfo kFitting{0, u"Fit skeleton", "", u"[Fit skeleton. The cross leaves fitting.]", u"FIT SKELETON",
                        kFittingOwn, kFittingKept};

bool holds(std::span<const int32_t> ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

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

const char16_t* card_title(int32_t id) {
    const CardInfo* c = find_card(id);
    return c ? c->title : nullptr;
}

std::span<const SectionInfo> section_table() { return kSections; }

int32_t section_of(int32_t id) {
    for (size_t i = 0; i < std::size(kSections); ++i)
        if (holds(kSections[i].ids, id)) return int32_t(i);
    return -1;
}

bool in_section(int32_t id) { return section_of(id) >= 0; }

std::span<const ModeInfo> mode_table() { return kModes; }

const ModeInfo& mode_info(int32_t mode) { return mode >= 0 && mode < kModeCount ? kModes[mode] : kModes[0]; }

const ModeInfo& painting_mode_row() { return kPainting; }
const ModeInfo& fitting_mode_row() { return kFitting; }

bool is_mode_card(int32_t id) {
    for (const ModeInfo& m : kModes)
        if (holds(m.own_ids, id)) return true;
    return false;
}

int32_t heading_group(int32_t id) {
    if (const int32_t section = section_of(id); section >= 0) return section;
    for (int32_t m = 1; m < kModeCount; ++m)
        if (holds(kModes[m].own_ids, id)) return 7 + m;
    return holds(kPaintingOwn, id) ? 13 : -1;
}

const char16_t* group_heading(int32_t id) {
    const int32_t group = heading_group(id);
    if (group < 0) return u"";
    if (group < int32_t(std::size(kSections))) return kSections[size_t(group)].title;
    return group == 13 ? kPainting.header : kModes[group - 7].header;
}

bool card_skips_grouping(int32_t id) {
    constexpr int32_t kSkip[] = {16, 40, 338, 350, 408, 441, 511};
    return holds(kSkip, id);
}

}  // namespace tarnwick::dopus
