// Modes whose work lives outside this part of the helper: until they are
// built, each says so and fails with the failure exit code.
#include <fmt/format.h>

#include "engine/modes.h"

namespace tarnwick::render {

namespace {

int not_built(const char* mode, const Helper_Io& io) {
    io.err(fmt::format("tarnwick_render: {} is not part of this build\n", mode));
    return Exit_Failure;
}

}  // namespace

int render_mode(const Render_Options&, const Capability_Overrides&, const Helper_Io& io) {
    return not_built("--render", io);
}

}  // namespace tarnwick::render
