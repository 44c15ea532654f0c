// The build's check that the committed wire layout digest is current. It is
// its own target, outside tarnwick_core, so that the library and the program
// that rewrites the file (write_wire_digest) still build after a layout change.
#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/wire_digest.inc"

static_assert(tarnwick::wire::LAYOUT_DIGEST == TARNWICK_WIRE_COMMITTED_LAYOUT_DIGEST,
              "the wire layout changed: rewrite core/include/tarnwick/wire/wire_digest.inc with "
              "`cmake --build <build folder> --target regenerate_wire_digest` and commit it with the change");
