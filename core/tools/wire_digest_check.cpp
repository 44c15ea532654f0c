// The build's check that the committed wire layout digest is current. It is
// its own target, outside tarnwick_core and needed by no program, so that the
// library and the programs that rewrite the file (the probe's conformance
// mode, write_wire_digest) still build after a layout change.
#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/wire_digest.inc"

static_assert(tarnwick::wire::LAYOUT_DIGEST == TARNWICK_WIRE_COMMITTED_LAYOUT_DIGEST,
              "the wire layout changed: rewrite core/include/tarnwick/wire/wire_digest.inc and testdata/wire with "
              "`tarnwick_probe --dump-wire --conformance` (or the digest alone with `cmake --build <build folder> "
              "--target regenerate_wire_digest`) and commit them with the change");
