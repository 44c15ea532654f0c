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

int smoke_mode(const std::string&, const Capability_Overrides&, const Helper_Io& io) {
    return not_built("--smoke", io);
}
int serve_mode(const std::vector<std::string>&, const Helper_Io& io) { return not_built("--serve", io); }

}  // namespace tarnwick::render
