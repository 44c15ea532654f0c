// Small texts of the wire layer: a DoneFrame's degraded bits and their names, the
// plain-name test for folder and file-name components, the float text of the
// layout dump and the program's version string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::wire {

// The bits of a DoneFrame's `degraded` word: what a frame had to do without.
// The helper sets them and its clients read them, so the values are fixed.
enum Degraded_Bit : uint32_t {
    Degraded_Traced = 0x001,             // the acceleration structures failed: the traced passes drew in screen space
    Degraded_Environment = 0x002,        // the environment picture could not be had: hemispheric ambient instead
    Degraded_Floor = 0x004,              // the wanted floor renders as the neutral grey
    Degraded_Reflection = 0x008,         // the floor's reflection targets could not be made
    Degraded_Screen_Reflection = 0x010,  // the screen-space reflection capture could not be allocated
    Degraded_Shadow_Atlas = 0x020,       // the punctual lights' shadow atlas could not be had
    // Fewer multisamples than the request asked for; the render service sets
    // it too, on a frame it asked for at one sample because the device cannot
    // multisample.
    Degraded_Multisamples = 0x040,
    Degraded_Soft_Shadows = 0x080,  // the soft-shadow pipelines could not be made: plain shadows
    Degraded_Present = 0x100,       // the request's window could not be presented into; the pixels still came back
};

// The names of the set bits joined by ", ": the named bits 0 to 8 in bit order,
// then "an unnamed loss (bit N)" for each set bit from 9 to 31. Empty for 0.
std::string describe_degraded(uint32_t bits);

// True when the text may serve as one folder or file-name component: 1 to 96
// bytes, no control byte and none of \ / : * ? " < > |, no leading or trailing
// dot or space, no "..", and no reserved device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, any case) before the first dot. Bytes of 0x80 and above pass.
bool is_plain_name(std::string_view name);

// "nan", "inf", "-inf", otherwise printf "%.9g".
std::string float_text(float value);

// The program's version, "1.1.3".
std::string_view version();

}  // namespace tarnwick::wire
