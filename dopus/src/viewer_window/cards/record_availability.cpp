/*
 * Builds the bit set of recording formats, where bits 0 to 2 are always set and bit 3 stands for
 * MP4, and passes it on with a note.
 */
#include "viewer_window/cards/record_availability.h"

#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/capture_math.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void refresh_record_availability(DisplayPanel& panel) {
    // Asked anew on each call, so a later refresh picks up a changed answer.
    const bool mp4 = mp4_available_now();
    uint32_t formats = record_format_bit(0) | record_format_bit(1) | record_format_bit(2);
    if (mp4) formats |= record_format_bit(3);
    const std::wstring why = mp4 ? std::wstring() : std::wstring(mp4_unavailable_reason());
    panel.set_record_availability(formats, std::u16string(why.begin(), why.end()));
}

}  // namespace tarnwick::dopus
