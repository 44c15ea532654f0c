// One control request as the front ends name it (a tool and its arguments),
// before the route turns it into a control-channel request, and the answer
// the route gives back with its printable forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::app {

// The largest picture side a look may ask for; larger sides are clamped.
inline constexpr uint32_t LOOK_SIDE_LIMIT = 2048;
// A job wait's default and longest wait.
inline constexpr uint32_t JOB_WAIT_DEFAULT_MS = 60000;
inline constexpr uint32_t JOB_WAIT_LIMIT_MS = 600000;

struct ToolCall {
    std::string tool;  // status, get, list, apply, look, pick, job
    std::string what;  // get, list
    std::string lines;  // apply: the script lines (the request body)
    bool dry_run = false;
    int64_t base_revision = -1;  // apply; -1: none
    uint32_t width = 0;   // look; 0: the viewer's choice
    uint32_t height = 0;
    int32_t camera = -1;  // look: -1 the pane's, -2 the look lines' pose, -3 every scene camera, 0-7 one
    bool png = false;     // look: PNG, else JPEG
    uint32_t quality = 0;
    uint32_t samples = 0;
    uint32_t overlay = 0;     // 0 none, 1 chrome, 2 weights, 3 skeleton
    uint32_t look_flags = 0;  // bit 0: set by the route when it keeps revisions
    std::string look_lines;   // eye, aim, lens, bone and crop lines, each ending in '\n'
    uint64_t look_id = 0;     // pick
    uint32_t x = 0;
    uint32_t y = 0;
    std::string job_op;  // wait, cancel; anything else lists
    uint64_t job_id = 0;
    uint32_t timeout_ms = 0;  // job wait; 0: 60000
    bool wait_for_job = false;       // the call client: wait for the job the answer names
    bool print_written_file = false;  // the call client: print the file the job wrote
};

// Body kinds of an answer.
inline constexpr uint32_t BODY_JPEG = 2;
inline constexpr uint32_t BODY_PNG = 3;

struct RouteResult {
    bool answered = false;  // a control answer came back
    std::string error;      // why not, when it did not
    uint32_t status = 0;    // a DoneStatus
    uint64_t revision = 0;
    uint64_t job_id = 0;
    uint32_t applied = 0;
    uint32_t refused = 0;
    uint32_t body_kind = 0;
    uint32_t width = 0;  // of a picture
    uint32_t height = 0;
    uint64_t look_id = 0;
    std::vector<uint8_t> body;

    // No answer, or a status other than Ok and Partial.
    bool is_error() const;
    // An answer whose body is a JPEG or PNG picture.
    bool has_picture() const;
};

// The error text alone without an answer; otherwise the lower-cased status
// name, ", revision N", then ", applied N", ", refused N" and ", job N" when
// not 0, and for a picture ", look N, WxH": "ok, revision 12, applied 3".
std::string route_result_summary(const RouteResult& result);
// The summary, then for an answer that is not a picture and has a body a
// newline and the body's bytes as they came.
std::string route_result_text(const RouteResult& result);

}  // namespace tarnwick::app
