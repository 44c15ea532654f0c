// The channel views a decoder offers for the shown picture (an EXR's
// layers, a spectrum, single channels as grey) on the image panel's
// channels card, and the view chosen there: the picture is decoded again in
// that view, and the choice is kept for the pictures opened after it with
// the previous picture's mapping.
#pragma once

#include <windows.h>

namespace tarnwick {
struct ImageNotes;
}

namespace tarnwick::dopus {

namespace image {
class ImagePanel;
}
struct OpenRecords;
struct ViewerState;

// The decoder's views (key, heading, caption) to the image panel with the
// view this picture was decoded in (the window's mapping, or the decoder's
// default) and the default's explanation. The mapping stays empty while the
// default is shown, so that a later picture with the kept mapping gets its
// own default. Logs at debug "viewer: {} channels, mapping {}" for a picture
// with named channels.
void show_image_channels(image::ImagePanel& panel, OpenRecords& opening, const ImageNotes& notes);

// After a press on the image panel: a view other than the shown one was
// chosen on the channels card, so the shown file is opened again in it
// (keeping the mapping, remembering nothing new). True when the open began.
bool take_channel_choice(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
