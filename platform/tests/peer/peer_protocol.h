// What the transport tests ask of transport_peer. Start-up behaviour comes
// from the --fault option; each request's behaviour from two header words
// that the peer reads out of the request section: scene_id (the action) and
// geometry_id (its parameter). Requests built by the wire writer (whose
// scene_id is a content hash) carry both in the settings' weight_bone word:
// the action in its low byte, the parameter above it (action_word).
#pragma once

#include <cstdint>

namespace transport_peer {

enum Action : uint64_t {
    Answer = 0,          // the pattern and a complete done frame
    Slow = 1,            // answer after `param` ms unless the cancel event comes first
    Silent = 2,          // never answer
    Crash = 3,           // exit at once with code 0xC0000005
    Oversize = 4,        // a 300-byte message
    Short = 5,           // a 207-byte message
    Status = 6,          // a done frame with status `param` and no picture
    NewerId = 7,         // a done frame for the next request id
    StaleFirst = 8,      // a done frame for the previous id, then the answer
    WrongSize = 9,       // a complete done frame one pixel wider than asked
    BadPick = 10,        // a done frame whose pick kind is 8
    Late = 11,           // answer after `param` ms whatever happens
    Preview = 12,        // the answer with a landscape preview of side `param`
    ReportDevice = 13,   // the answer; the device report is written first
    Echo = 14,           // the request's bytes as they lie in the section, as the picture
};

inline uint32_t action_word(Action action, uint32_t param = 0) { return uint32_t(action) | (param << 8); }

// The BGRA pattern of request `id` at pixel (x, y).
inline uint32_t pattern(uint64_t id, uint32_t x, uint32_t y) {
    const uint32_t b = (x * 7u + uint32_t(id)) & 0xFFu;
    const uint32_t g = (y * 13u) & 0xFFu;
    const uint32_t r = (x ^ y) & 0xFFu;
    return b | (g << 8) | (r << 16) | (0xFFu << 24);
}

inline constexpr uint64_t PREVIEW_KEY = 0x5EED5EED12345678ull;
inline uint32_t preview_value(uint32_t i) { return i * 2654435761u; }

}  // namespace transport_peer
