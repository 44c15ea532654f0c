/*
 * Turns the numeric values of the wire enums into fixed names and tells whether a raw number is an
 * assigned code. Each enum has a table whose index is the value, and the name functions all go
 * through one bounds-checked lookup. Three tables also back the is_ predicates, which frame
 * parsing uses to refuse unassigned codes. An entry's position is therefore part of the protocol,
 * and moving one changes meaning on the wire.
 */
#include "tarnwick/wire/enums.h"

#include <array>

namespace tarnwick::wire {
namespace {

constexpr const char* kOutOfRange = "<out of range>";

// A table indexed by value; null entries are gaps in the numbering.
template <std::size_t N>
const char* lookup(const std::array<const char*, N>& names, uint32_t value, const char* unknown) {
    // The bound is tested first so that a bad value never indexes the array. A negative enum value
    // cast to uint32_t becomes huge and fails here too.
    if (value >= N || names[value] == nullptr) return unknown;
    return names[value];
}

constexpr std::array<const char*, 12> kCheckResult = {
    "None",       "Too_Short", "Bad_Magic",          "Bad_Version",    "Count_Overflows_Buffer",
    "Bad_Offset", "Bad_Enum",  "Bad_Texture_Format", "Trailing_Bytes", "Bad_Layout",
    "Bad_Padding", "Header_Disagrees"};

// Value 9 is unassigned. The nullptr holds its place so that DestinationRefused stays 10 and
// TextureMissing 11.
constexpr std::array<const char*, 12> kRenderDoneCode = {
    "Ok",           "Cancelled",     "DeviceLost", "OutOfMemory",
    "BadRequest",   "ProtocolMismatch", "LayoutMismatch", "InternalError",
    "ShaderMissing", nullptr,         "DestinationRefused", "TextureMissing"};

// Numbered apart from RenderDoneCode: Cancelled is 7 here and 1 there, and the gap is at 5.
constexpr std::array<const char*, 10> kDoneStatus = {
    "Ok", "Partial", "Refused", "Busy", "Stale", nullptr, "DestinationRefused",
    "Cancelled", "BadRequest", "InternalError"};

constexpr std::array<const char*, 4> kBundleOp = {"Open", "OpenGroup", "CloseGroup", "Close"};

constexpr std::array<const char*, 9> kArtefactKind = {
    "Still", "Region", "SpriteSheet", "Turntable", "Recording", "Scene", "Model", "Rig",
    "Animation"};

constexpr std::array<const char*, 13> kArtefactFormat = {
    "Png",  "Jpeg", "Gif",   "Apng", "Mp4", "Json",     "Text",
    "GodotResource", "Scene", "Glb", "Fbx", "Rig", "Animation"};

// Values 0 and 4 are gaps, so a zeroed target field is not a valid target.
constexpr std::array<const char*, 8> kOpenTarget = {
    nullptr, "Product", "Notices", "LogFile", nullptr, "CharacterFolder", "ExportFolder", "Docs"};

constexpr std::array<const char*, 3> kUserStore = {"Presets", "Scenes", "Bookmarks"};
constexpr std::array<const char*, 2> kRefreshScope = {"VisibleFolders", "KnownModels"};
constexpr std::array<const char*, 4> kPickKind = {"Model", "Scene", "Rig", "Animation"};

}  // namespace

const char* check_result_name(CheckResult v) {
    return lookup(kCheckResult, static_cast<uint32_t>(v), kOutOfRange);
}
const char* render_done_code_name(RenderDoneCode v) {
    return lookup(kRenderDoneCode, static_cast<uint32_t>(v), kOutOfRange);
}
// Gaps and values past the end read "Unknown" here, not the text the other name functions give.
const char* done_status_name(DoneStatus v) {
    return lookup(kDoneStatus, static_cast<uint32_t>(v), "Unknown");
}
const char* bundle_op_name(BundleOp v) {
    return lookup(kBundleOp, static_cast<uint32_t>(v), kOutOfRange);
}
const char* artefact_kind_name(ArtefactKind v) {
    return lookup(kArtefactKind, static_cast<uint32_t>(v), kOutOfRange);
}
const char* artefact_format_name(ArtefactFormat v) {
    return lookup(kArtefactFormat, static_cast<uint32_t>(v), kOutOfRange);
}
const char* open_target_name(OpenTargetId v) {
    return lookup(kOpenTarget, static_cast<uint32_t>(v), kOutOfRange);
}
const char* user_store_name(UserStoreId v) {
    return lookup(kUserStore, static_cast<uint32_t>(v), kOutOfRange);
}
const char* refresh_scope_name(RefreshScope v) {
    return lookup(kRefreshScope, static_cast<uint32_t>(v), kOutOfRange);
}
const char* pick_kind_name(PickKind v) {
    return lookup(kPickKind, static_cast<uint32_t>(v), kOutOfRange);
}

// The name table doubles as the list of valid codes: filling a gap or appending a name also makes
// that number acceptable to the parsers that call this.
bool is_render_done_code(uint32_t v) { return v < kRenderDoneCode.size() && kRenderDoneCode[v]; }
bool is_done_status(uint32_t v) { return v < kDoneStatus.size() && kDoneStatus[v]; }
bool is_open_target(uint32_t v) { return v < kOpenTarget.size() && kOpenTarget[v]; }

}  // namespace tarnwick::wire
