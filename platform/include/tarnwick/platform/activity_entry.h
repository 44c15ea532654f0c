// One line of a serving viewer's control activity, as the activity ring
// stores it and the activity window and log read it back. Portable, so that
// the viewer's records can hold entries without the ring's Windows header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::platform {

struct ActivityEntry {
    uint64_t id = 0;        // the entry's number in the ring, assigned by push (1 for a ring's first)
    uint64_t group = 0;     // call number of the control call behind it; 0 for the window's own entries
    uint64_t revision = 0;  // scene revision; the window stamps its current one when 0
    uint64_t job = 0;       // non-zero for work that goes on; the entry ending it carries it with `finished`
    uint64_t time_ms = 0;   // Unix milliseconds; push stamps the time when 0
    uint32_t duration_us = 0;  // longer than the 32-bit range: 4294967295
    uint32_t kind = 0;      // 0 carried out, 1 refusal or stop, 2 read-only, 3 look, 4 job
    bool finished = false;
    std::string phrase;  // UTF-8; with the detail at most 4096 bytes
    std::string detail;  // the command text behind the entry
    uint32_t picture_width = 0;  // at most 192 x 108, 4 bytes a pixel
    uint32_t picture_height = 0;
    std::vector<uint8_t> picture;
};

}  // namespace tarnwick::platform
