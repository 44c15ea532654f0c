// What a control caller's look asks for, read and bounded before any picture
// is made: the body's eye, aim, lens, bone and crop lines, the request's key
// (so an identical earlier look can be pointed to), the default picture size
// for a pane, the frame a crop needs, the contact sheet's grid, the kept
// looks a caller can pick in, and the point at rest under a posed hit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::script {

// A look picture is at most this many pixels each way; a crop's frame at
// most kLookFrameLimit.
inline constexpr uint32_t kLookSideLimit = 2048;
inline constexpr uint32_t kLookFrameLimit = 16384;
// The longer side of a look asked without a size.
inline constexpr uint32_t kLookDefaultSide = 768;
// A window keeps this many finished looks for picks.
inline constexpr size_t kKeptLookLimit = 32;

struct LookPose {
    bool eye_given = false;
    bool aim_given = false;
    Vec3 eye{0, 0, 0};
    Vec3 aim{0, 0, 0};
    float lens_mm = 32.9697f;
    std::string bone;
    bool crop_given = false;
    float crop[4] = {0, 0, 1, 1};  // x, y, w, h as fractions of the frame
};

// Reads the body's directive lines (later lines override earlier ones of
// the same kind). False with the refusal text: "line N: a look's body holds
// eye, aim, lens, bone and crop lines", "line N: crop x y w h, fractions of
// the frame inside it" or "a quote is not closed".
bool parse_look_body(std::string_view body, LookPose& pose, std::string& error);

// The options of a look request that decide its picture.
struct LookAsk {
    uint32_t width = 0, height = 0;
    int32_t camera = -1;
    uint32_t png = 0, quality = 0, samples = 0, overlay = 0;
    std::string_view body;
};

// 64-bit FNV-1a over "%u %u %d %u %u %u %u\n" of the options followed by the
// body as it came.
uint64_t look_request_key(const LookAsk& ask);

// The size of a look asked without one in a pane of pane_w x pane_h (each at
// least 1): the longer side 768, the shorter scaled and rounded, at least 1.
void default_look_size(uint32_t pane_w, uint32_t pane_h, uint32_t& width, uint32_t& height);

// The rendered frame of a picture of width x height (each 1..2048) and the
// picture's place in it. Without a crop the frame is the picture.
struct LookFrame {
    uint32_t width = 0, height = 0;
    uint32_t crop_x = 0, crop_y = 0;
};
// False with "that crop needs a frame of W by H, past 16384; ask a smaller
// picture or a larger region" when either side of the needed frame (reckoned
// in double precision) passes the frame limit; also false, with "a look is
// at most 2048 by 2048", for a picture side of 0 or past 2048.
bool plan_look_frame(uint32_t width, uint32_t height, const LookPose& pose, LookFrame& frame, std::string& refusal);

// The bytes of an RGBA picture of width x height, counted in 64 bits; 0 when
// either side is 0 or passes `side_limit`.
uint64_t rgba_bytes_within(uint64_t width, uint64_t height, uint64_t side_limit);

// The grid of a contact sheet of `cameras` scene cameras (at most 8 are
// used) in a picture of width x height.
struct SheetLayout {
    uint32_t cells = 0, columns = 0, rows = 0;
    uint32_t cell_width = 0, cell_height = 0;
    uint32_t sheet_width = 0, sheet_height = 0;
};
SheetLayout contact_sheet_layout(size_t cameras, uint32_t width, uint32_t height);

// A finished look, kept so that later picks cast through its camera.
struct KeptLook {
    uint64_t id = 0;
    uint64_t caller = 0;  // the connection of the call that asked for it
    uint64_t revision = 0;  // the scene revision a pick quotes
    uint64_t content = 0;   // the scene content serial a reuse compares
    Camera camera{};
    uint32_t picture_width = 0, picture_height = 0;
    uint32_t frame_width = 0, frame_height = 0;
    uint32_t crop_x = 0, crop_y = 0;
    double time = 0;
    uint64_t key = 0;
    bool contact_sheet = false;
    // When it was made or last named by a pick or a paint line (a tick
    // count in milliseconds), and whether the connection that asked for it
    // has ended.
    uint64_t used_ms = 0;
    bool caller_gone = false;
};

// How long a look outlives the connection that asked for it, after its last
// use: it belongs to the client, which may come back on a new connection
// (the server closes one left idle for a few seconds; a --call client makes
// one per call) and name it again.
inline constexpr uint64_t kKeptLookLingerMs = 60000;

// Appends `look`, first dropping the looks whose caller has gone and which
// were not used for kKeptLookLingerMs before `look.used_ms`, then the oldest
// while 32 or more are kept.
void keep_look(std::vector<KeptLook>& kept, KeptLook look);
// The kept look with `id`, or null.
const KeptLook* find_kept_look(const std::vector<KeptLook>& kept, uint64_t id);
// The kept look with `id` for a use at `now_ms`, its use time moved to it;
// null when none is kept. Looks whose caller has gone and which were not
// used for kKeptLookLingerMs are dropped first.
const KeptLook* use_kept_look(std::vector<KeptLook>& kept, uint64_t id, uint64_t now_ms);
// The connection `caller` ended at `now_ms`: its looks linger from then on.
void let_caller_looks_linger(std::vector<KeptLook>& kept, uint64_t caller, uint64_t now_ms);

// The point of the rest triangle r0 r1 r2 at the barycentric place that
// `hit` has on the posed triangle p0 p1 p2; a triangle without area maps the
// hit to r0.
Vec3 rest_point_of_hit(const Vec3 posed[3], const Vec3 rest[3], const Vec3& hit);

}  // namespace tarnwick::script
