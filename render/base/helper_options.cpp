#include "base/helper_options.h"

#include "tarnwick/base/sys.h"

namespace tarnwick::render {
namespace {

// Whether the variable is set to exactly "off" or exactly "0".
bool switched_off(const char* name) {
    const auto value = sys_getenv(name);
    return value && (*value == "off" || *value == "0");
}

}  // namespace

Helper_Options read_helper_options() {
    Helper_Options o;
    o.floor_reflect = !switched_off("TARNWICK_FLOOR_REFLECT");
    o.floor_occlusion = !switched_off("TARNWICK_FLOOR_OCCLUSION");
    o.mirror_when_seen = !switched_off("TARNWICK_MIRROR_WHEN_SEEN");
    o.floor_horizon = !switched_off("TARNWICK_FLOOR_HORIZON");
    o.sky_occlusion = !switched_off("TARNWICK_SKY_OCCLUSION");
    o.reflect_moving_quarter = !switched_off("TARNWICK_REFLECT_MOVING_QUARTER");
    o.taa = !switched_off("TARNWICK_TAA");
    o.submit_overlap = !switched_off("TARNWICK_SUBMIT_OVERLAP");
    o.contact_reach = !switched_off("TARNWICK_CONTACT_REACH");
    o.floor_bounce = !switched_off("TARNWICK_FLOOR_BOUNCE");
    return o;
}

}  // namespace tarnwick::render
