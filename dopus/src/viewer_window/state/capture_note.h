// The capture note: what the last capture, recording or export came to
// ("Saved spider.png at 192 × 128", "Copied at 3 × 2", a failure's reason),
// kept in the window state and shown on the capture card.
#pragma once

#include <string>

namespace tarnwick::dopus {

struct CaptureActivity;
class DisplayPanel;

// Keeps `note` as the window's capture note (in its capture records) and
// hands it to the capture card of the window's display panel (an empty note
// gives the card its hint back); the card's "Open the folder" links show
// once a capture was written into a folder.
void show_capture_note(CaptureActivity& captures, DisplayPanel& panel, std::u16string note);

}  // namespace tarnwick::dopus
