/*
 * Builds a gobo's caption from its shortened name: a note comes first, and the seam warning
 * appears only without one.
 */
#include "tarnwick/viewer_records/lists/gallery_captions.h"

#include <cmath>
#include <cstdio>

#include "viewer_records/lists/middle_ellipsis.h"

namespace tarnwick::dopus {

std::u16string gobo_short_name(const std::u16string& name) { return middle_ellipsis(name, 18); }

std::u16string gobo_caption(const std::u16string& name, const std::u16string& note, float repeat) {
    const std::u16string shown = gobo_short_name(name);
    if (!note.empty()) return shown + u": " + note;
    // Written negated so that a NaN repeat gives no caption either.
    if (!(repeat > 2)) return {};
    char factor[32];
    // The cap at 1e9 keeps the number to ten digits, well inside the buffer, even for an infinite
    // repeat.
    std::snprintf(factor, sizeof factor, "%.0f", double(std::fmin(repeat, 1e9f)));
    std::u16string text = shown + u" repeats with a visible seam (";
    for (const char* c = factor; *c; ++c) text.push_back(char16_t(*c));
    text += u"\u00d7)";
    if (text.size() > 159) text.resize(159);
    return text;
}

}  // namespace tarnwick::dopus
