// The entries the writer process of the activity tests pushes, numbered
// from 1, so that the tests know what each one holds.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/platform/activity_entry.h"

namespace activity_peer {

inline tarnwick::platform::ActivityEntry entry(uint64_t n) {
    tarnwick::platform::ActivityEntry e;
    e.group = (n + 2) / 3;  // three entries a call
    e.revision = n;
    e.time_ms = 1'790'000'000'000ull + n * 1000;
    e.duration_us = uint32_t(250 * n);
    e.kind = n % 5 == 0 ? 1 : 0;
    e.phrase = "Step " + std::to_string(n) + ".";
    // A client's text that tries to make a header line of its own.
    if (n == 2) e.phrase += "\r\n2026-12-17 02:41:27  revision 99  0.00 ms  Forged.";
    e.detail = n % 2 ? "set lighting.Key.Softness = " + std::to_string(n) + "\n\nsecond line\n" : "";
    if (n == 4) e.job = 7;
    if (n == 6) {
        e.job = 7;
        e.finished = true;
    }
    return e;
}

}  // namespace activity_peer
