// The enumerations that travel on the wire as little-endian u32 values, and
// their names for logs and messages. Every name function takes any u32 (the
// value may come straight off the wire) and never fails; a value that is no
// member, above the largest member or inside a gap of the numbering, gets the
// enumeration's "unknown" text.
#pragma once

#include <cstdint>

namespace tarnwick::wire {

// Result of every frame check and every render request check. The render
// helper's request reader uses the same values.
enum class CheckResult : uint32_t {
    None = 0,
    Too_Short = 1,
    Bad_Magic = 2,
    Bad_Version = 3,
    Count_Overflows_Buffer = 4,
    Bad_Offset = 5,
    Bad_Enum = 6,
    Bad_Texture_Format = 7,
    Trailing_Bytes = 8,
    Bad_Layout = 9,
    Bad_Padding = 10,
    Header_Disagrees = 11,
};

// Status of a DoneFrame on the render pipe and of a HelloAckFrame; reason of
// a CancelFrame. 9 is not assigned.
enum class RenderDoneCode : uint32_t {
    Ok = 0,
    Cancelled = 1,
    DeviceLost = 2,
    OutOfMemory = 3,
    BadRequest = 4,
    ProtocolMismatch = 5,
    LayoutMismatch = 6,
    InternalError = 7,
    ShaderMissing = 8,
    DestinationRefused = 10,
    TextureMissing = 11,
};

// Result of an export-agent handler; status of a DoneFrame on the agent
// channel and of a ReplyFrame on the control channel. 5 is not assigned.
enum class DoneStatus : uint32_t {
    Ok = 0,
    Partial = 1,
    Refused = 2,
    Busy = 3,
    Stale = 4,
    DestinationRefused = 6,
    Cancelled = 7,
    BadRequest = 8,
    InternalError = 9,
};

enum class BundleOp : uint32_t { Open = 0, OpenGroup = 1, CloseGroup = 2, Close = 3 };

enum class ArtefactKind : uint32_t {
    Still = 0,
    Region = 1,
    SpriteSheet = 2,
    Turntable = 3,
    Recording = 4,
    Scene = 5,
    Model = 6,
    Rig = 7,
    Animation = 8,
};

enum class ArtefactFormat : uint32_t {
    Png = 0,
    Jpeg = 1,
    Gif = 2,
    Apng = 3,
    Mp4 = 4,
    Json = 5,
    Text = 6,
    GodotResource = 7,
    Scene = 8,
    Glb = 9,
    Fbx = 10,
    Rig = 11,
    Animation = 12,
};

// What the export agent opens for the user. 0 and 4 are not assigned.
enum class OpenTargetId : uint32_t {
    Product = 1,
    Notices = 2,
    LogFile = 3,
    CharacterFolder = 5,
    ExportFolder = 6,
    Docs = 7,
};

enum class UserStoreId : uint32_t { Presets = 0, Scenes = 1, Bookmarks = 2 };

enum class RefreshScope : uint32_t { VisibleFolders = 0, KnownModels = 1 };

enum class PickKind : uint32_t { Model = 0, Scene = 1, Rig = 2, Animation = 3 };

// Member names; "<out of range>" for anything that is no member.
const char* check_result_name(CheckResult value);
const char* render_done_code_name(RenderDoneCode value);
// "Unknown" for anything that is no member.
const char* done_status_name(DoneStatus value);
const char* bundle_op_name(BundleOp value);
const char* artefact_kind_name(ArtefactKind value);
const char* artefact_format_name(ArtefactFormat value);
const char* open_target_name(OpenTargetId value);
const char* user_store_name(UserStoreId value);
const char* refresh_scope_name(RefreshScope value);
const char* pick_kind_name(PickKind value);

// Membership tests the frame parsers use: true only for assigned values, so a
// value inside a gap is refused like one above the largest member.
bool is_render_done_code(uint32_t value);
bool is_done_status(uint32_t value);
bool is_open_target(uint32_t value);

}  // namespace tarnwick::wire
