// Reading a section that another process made: the view may be backed by
// fewer committed pages than its size says (a section made with SEC_RESERVE
// and never committed), and touching such a page would fault. Every read of
// a peer's section is checked here first.
#pragma once

#include <cstdint>

namespace tarnwick::platform {

// True when every byte of [base, base + bytes) lies in committed pages that
// can be read (and, with `write`, written), without guard pages.
bool committed_range(const void* base, uint64_t bytes, bool write);

}  // namespace tarnwick::platform
