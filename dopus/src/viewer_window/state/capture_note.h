// The capture note: what the last capture, recording or export came to
// ("Saved spider.png at 192 × 128", "Copied at 3 × 2", a failure's reason),
// kept in the window state and shown on the capture card.
#pragma once

#include <string>

namespace tarnwick::dopus {

class DisplayPanel;
struct CaptureActivity;

// Keeps `note` as the capture note of `captures` (the window's) and hands it
// to the capture card of `panel` (an empty note gives the card its hint
// back); the card's "Open the folder" links show once a capture was written
// into a folder.
void show_capture_note(DisplayPanel& panel, CaptureActivity& captures, std::u16string note);

}  // namespace tarnwick::dopus
