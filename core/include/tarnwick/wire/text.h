// Small texts of the wire layer: the names of a DoneFrame's degraded bits, the
// plain-name test for folder and file-name components, the float text of the
// layout dump and the program's version string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::wire {

// The degraded bit of a frame drawn with fewer multisamples than asked; the
// render service sets it too, on a frame it asked for at one sample because
// the device cannot multisample.
inline constexpr uint32_t DEGRADED_MULTISAMPLES = 1u << 6;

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
