// The captions of the gobo gallery's tiles: a picture's note, or the warning
// that its pattern repeats with a visible seam.
#pragma once

#include <string>

namespace tarnwick::dopus {

// The name itself up to 18 characters, else its first 9, "…" and its last 8.
std::u16string gobo_short_name(const std::u16string& name);

// With a note: the short name, ": " and the note. Else, for a repeat factor
// above 2: "<short name> repeats with a visible seam (N×)" (at most 159
// characters). Else empty.
std::u16string gobo_caption(const std::u16string& name, const std::u16string& note, float repeat);

}  // namespace tarnwick::dopus
