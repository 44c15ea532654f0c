// The viewer window's private messages. Jobs, workers and other windows hand
// results back with these ids; one name per id. Ids carry no Windows type so
// that portable code may name them too.
//
// Payload forms (hand_back.h): "record" messages carry an owned heap record
// in lParam (freed by the poster when the post fails, else by the window or
// its teardown drain); "slot" and "stack" messages are bare notices of a
// shared box; "notice" messages own nothing; "shared" messages point at a
// process-wide object that is never freed.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick::dopus {

using ViewerMessage = uint32_t;

inline constexpr ViewerMessage VWM_FRAME_TICK = 0x1410;         // notice, at most one queued
inline constexpr ViewerMessage VWM_PANEL_TEXT_READY = 0x1414;   // notice
inline constexpr ViewerMessage VWM_CAPTURE_READY = 0x1450;      // notice
inline constexpr ViewerMessage VWM_PORTFOLIO_CHANGED = 0x1451;  // notice
inline constexpr ViewerMessage VWM_SEQUENCE_CHANGED = 0x1452;   // notice
inline constexpr ViewerMessage VWM_TEXTURES_CHANGED = 0x1453;   // notice
inline constexpr ViewerMessage VWM_PANE_FRAME = 0x1454;         // notice of the pane's result slot
inline constexpr ViewerMessage VWM_DECODED = 0x1455;            // slot: LoadBox
inline constexpr ViewerMessage VWM_WALK_UPDATE = 0x1456;        // notice
inline constexpr ViewerMessage VWM_HELP_CATALOGUE = 0x1457;     // answer of the help catalogue
inline constexpr ViewerMessage VWM_SAVED = 0x1458;              // slot: SaveBox
inline constexpr ViewerMessage VWM_MOTION_BOX = 0x1459;         // stack: MotionBox
inline constexpr ViewerMessage VWM_SCENE_BOX = 0x145A;          // slot: SceneBox
inline constexpr ViewerMessage VWM_CLIP_KEYS = 0x145B;          // slot: ClipKeysBox
inline constexpr ViewerMessage VWM_PRESENTER = 0x145C;          // notice of the GPU presenter
inline constexpr ViewerMessage VWM_PANEL_PARITY = 0x145D;       // notice
inline constexpr ViewerMessage VWM_MARK_CLEARED = 0x145E;       // notice, wParam 1 when deleted
inline constexpr ViewerMessage VWM_SCENE_LIST = 0x145F;         // record
inline constexpr ViewerMessage VWM_SETTINGS_WRITTEN = 0x1460;   // record (may be null)
inline constexpr ViewerMessage VWM_PRINT_MEASURED = 0x1461;     // record
inline constexpr ViewerMessage VWM_COMPOSED = 0x1462;           // slot: ComposeBox, highest ticket
inline constexpr ViewerMessage VWM_OBJECT_ADDED = 0x1463;       // stack: AddBox
inline constexpr ViewerMessage VWM_POSE_SOLVED = 0x1464;        // slot: PoseSolveChannel
inline constexpr ViewerMessage VWM_CLIP_PLACED = 0x1465;        // record: ClipPlacement
inline constexpr ViewerMessage VWM_SEQUENCE_FOUND = 0x1466;     // record
inline constexpr ViewerMessage VWM_MERGE_ASKED = 0x1468;        // notice: the merge asked for waits to start
inline constexpr ViewerMessage VWM_PLAYHEAD_POSE = 0x1469;      // record
inline constexpr ViewerMessage VWM_START_CONTROL = 0x1470;      // sent by the program with its request
inline constexpr ViewerMessage VWM_CONTROL_CALL = 0x1471;       // record: heap shared pointer (or 0)
inline constexpr ViewerMessage VWM_LOOK_ENCODED = 0x1472;       // record
inline constexpr ViewerMessage VWM_GALLERY_LISTED = 0x1474;     // record
inline constexpr ViewerMessage VWM_EXPORT_LANDED = 0x1475;      // record
inline constexpr ViewerMessage VWM_TEMPLATE_RESULT = 0x1476;    // record
inline constexpr ViewerMessage VWM_SETTINGS_SEED = 0x1477;      // record
inline constexpr ViewerMessage VWM_FOLDER_OPENED = 0x1478;      // notice of a folder not opened, wParam the action
inline constexpr ViewerMessage VWM_ICONS_READY = 0x1479;        // shared: the glyph set
inline constexpr ViewerMessage VWM_LIBRARIES = 0x147A;          // record
inline constexpr ViewerMessage VWM_RECOVERED_SCENE = 0x147B;    // record
inline constexpr ViewerMessage VWM_START_JOURNAL = 0x147C;      // sent by the program with its request
inline constexpr ViewerMessage VWM_JOURNAL_WRITTEN = 0x147D;    // record
inline constexpr ViewerMessage VWM_SCRIPT_READ = 0x147E;        // record
inline constexpr ViewerMessage VWM_SCRIPTS_LISTED = 0x147F;     // record
inline constexpr ViewerMessage VWM_WEIGHT_VIEW_READY = 0x14E0;  // notice
inline constexpr ViewerMessage VWM_HUB_CHANGED = 0x14E2;        // notice

inline constexpr ViewerMessage VWM_SCRIPT_WRITTEN = 0x14F0;     // record (or 0: a notice)
inline constexpr ViewerMessage VWM_SCRIPT_CHECKED = 0x14F1;     // record
inline constexpr ViewerMessage VWM_DESTINATION = 0x14F2;        // record
inline constexpr ViewerMessage VWM_TAKE_UP_RUNS = 0x14F3;       // notice
inline constexpr ViewerMessage VWM_SEND_SESSION = 0x14F4;       // record
inline constexpr ViewerMessage VWM_SEND_DONE = 0x14F5;          // record
inline constexpr ViewerMessage VWM_LIGHT_DROPPED = 0x14F6;      // record
inline constexpr ViewerMessage VWM_RIG_MANUAL = 0x14F7;         // record
inline constexpr ViewerMessage VWM_IMAGE_SAVED = 0x14F8;        // record
inline constexpr ViewerMessage VWM_CAPTURED = 0x14F9;           // record
inline constexpr ViewerMessage VWM_RECORD_READY = 0x14FA;       // record
inline constexpr ViewerMessage VWM_SPRITE_READY = 0x14FB;       // record
inline constexpr ViewerMessage VWM_HOST_CHOSEN = 0x14FC;        // record
inline constexpr ViewerMessage VWM_SHOT_RUN = 0x14FD;           // record, retried while the window exists
inline constexpr ViewerMessage VWM_SEQUENCE_FRAME = 0x14FE;     // record
inline constexpr ViewerMessage VWM_RIG_FILE = 0x14FF;           // record
inline constexpr ViewerMessage VWM_ANIM_FILE = 0x1500;          // record
inline constexpr ViewerMessage VWM_ANIM_SAVED = 0x1501;         // notice
inline constexpr ViewerMessage VWM_LIBRARY_REMOVED = 0x1502;    // record
inline constexpr ViewerMessage VWM_PRINTERS = 0x1503;           // record

// Every private message lies in this range.
inline constexpr ViewerMessage kFirstViewerMessage = 0x1401;
inline constexpr ViewerMessage kLastViewerMessage = 0x1503;

// The host's load message (DVPLUGINMSG_LOADW): show the file whose path
// lParam points to (a pointer of the sender's, read only through a guarded
// copy).
inline constexpr ViewerMessage kHostLoadMessage = 0x8F02;

// The ids that carry an owned record, in the order the window drains them at
// WM_NCDESTROY (drain_record_messages).
inline constexpr std::array<ViewerMessage, 35> kDrainedRecordMessages = {
    VWM_SETTINGS_SEED,    VWM_RECOVERED_SCENE, VWM_LIBRARIES,      VWM_LOOK_ENCODED,     VWM_SCRIPTS_LISTED,
    VWM_SCRIPT_WRITTEN,   VWM_SCRIPT_CHECKED,  VWM_SCRIPT_READ,    VWM_JOURNAL_WRITTEN,  VWM_CONTROL_CALL,
    VWM_TEMPLATE_RESULT,  VWM_EXPORT_LANDED,   VWM_GALLERY_LISTED, VWM_PRINT_MEASURED,   VWM_SCENE_LIST,
    VWM_SETTINGS_WRITTEN, VWM_DESTINATION,     VWM_SEND_SESSION,   VWM_SEND_DONE,        VWM_LIGHT_DROPPED,
    VWM_IMAGE_SAVED,      VWM_RIG_MANUAL,      VWM_CAPTURED,       VWM_RECORD_READY,     VWM_SPRITE_READY,
    VWM_CLIP_PLACED,      VWM_HOST_CHOSEN,     VWM_SEQUENCE_FOUND, VWM_SEQUENCE_FRAME,   VWM_SHOT_RUN,
    VWM_RIG_FILE,         VWM_ANIM_FILE,
    VWM_LIBRARY_REMOVED,
    VWM_PRINTERS,         VWM_PLAYHEAD_POSE,
};

// True for an id whose lParam, when not 0, is an owned record.
constexpr bool carries_record(ViewerMessage id) {
    for (ViewerMessage m : kDrainedRecordMessages)
        if (m == id) return true;
    return false;
}

}  // namespace tarnwick::dopus
