/*
 * Judges a control answer and renders it as text for printing. The full text starts with the
 * summary, and both use the same picture test, so a picture appears as its look number and size,
 * never as raw bytes.
 */
#include "tool_call.h"

#include <string>

#include "tarnwick/base/ascii.h"
#include "tarnwick/wire/enums.h"

namespace tarnwick::app {

bool RouteResult::is_error() const {
    const auto s = wire::DoneStatus(status);
    // A default-made result counts as an error whatever its status says, because `answered` starts
    // false.
    return !answered || (s != wire::DoneStatus::Ok && s != wire::DoneStatus::Partial);
}

bool RouteResult::has_picture() const { return answered && (body_kind == BODY_JPEG || body_kind == BODY_PNG); }

std::string route_result_summary(const RouteResult& result) {
    if (!result.answered) return result.error;
    std::string out;
    for (const char* c = wire::done_status_name(wire::DoneStatus(result.status)); *c; ++c)
        out.push_back(ascii_lower(*c));
    out += ", revision " + std::to_string(result.revision);
    if (result.applied != 0) out += ", applied " + std::to_string(result.applied);
    if (result.refused != 0) out += ", refused " + std::to_string(result.refused);
    if (result.job_id != 0) out += ", job " + std::to_string(result.job_id);
    if (result.has_picture())
        out += ", look " + std::to_string(result.look_id) + ", " + std::to_string(result.width) + "x" +
               std::to_string(result.height);
    return out;
}

std::string route_result_text(const RouteResult& result) {
    std::string out = route_result_summary(result);
    // Without an answer the error text stands alone. Body bytes are appended unconverted, and no
    // newline is added after them.
    if (result.answered && !result.has_picture() && !result.body.empty()) {
        out.push_back('\n');
        out.append(result.body.begin(), result.body.end());
    }
    return out;
}

}  // namespace tarnwick::app
