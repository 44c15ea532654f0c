// The recording card's formats as this machine can write them: PNG
// sequences, APNG and GIF always, MP4 while the one-time encoder probe has
// not answered or found an H.264 encoder; otherwise the card says why.
#pragma once

namespace tarnwick::dopus {

class DisplayPanel;

// Gives the panel the formats and the note (empty, or "MP4 needs the
// Media Feature Pack."); a chosen format that went away falls back to PNG.
void refresh_record_availability(DisplayPanel& panel);

}  // namespace tarnwick::dopus
