// What the control-channel tests and their peer process share: the verbs the
// peer's window thread obeys (the request's text) and the text it answers
// with, which spells out every field of the request it received.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/platform/control_channel.h"

namespace control_peer {

inline constexpr int EXIT_HANDLER_AFTER_STOP = 10;

// Request texts the peer's window obeys.
inline constexpr const char* SILENT = "silent";  // never answered
inline constexpr const char* LATE = "late";      // answered after the server's limit
inline constexpr const char* REFUSE = "refuse";  // the handler refuses the call
inline constexpr const char* STOP = "stop";      // the window stops the server, leaving the call pending
inline constexpr const char* HELD = "held";      // held at once, answered after the server's limit
// "big N K": a body of N bytes (byte i is i * 31) of body kind K.
inline constexpr uint64_t SILENT_JOB = 77;  // a job wait for this id is never answered

inline uint64_t fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Every field of the request as the window saw it; a long text by its size
// and hash.
inline std::string describe(const tarnwick::platform::ControlRequest& r) {
    std::string text = r.text.size() <= 64 ? "text=" + r.text
                                           : "bytes=" + std::to_string(r.text.size()) +
                                                 " hash=" + std::to_string(fnv1a(r.text));
    return "kind=" + std::to_string(uint32_t(r.kind)) + " seq=" + std::to_string(r.sequence) +
           " mode=" + std::to_string(r.mode) + " base=" + std::to_string(r.base) + " w=" + std::to_string(r.width) +
           " h=" + std::to_string(r.height) + " cam=" + std::to_string(r.camera) +
           " fmt=" + std::to_string(r.format) + " q=" + std::to_string(r.quality) +
           " s=" + std::to_string(r.samples) + " ov=" + std::to_string(r.overlay) +
           " reuse=" + std::to_string(r.reuse) + " look=" + std::to_string(r.look_id) +
           " x=" + std::to_string(r.x) + " y=" + std::to_string(r.y) + " action=" + std::to_string(r.job_action) +
           " job=" + std::to_string(r.job_id) + " wait=" + std::to_string(r.wait_ms) + " " + text;
}

inline uint8_t big_byte(uint64_t i) { return uint8_t(i * 31); }

}  // namespace control_peer
