// The picture pane's saved picture coming back to the window: the record the
// save job posts (VWM_IMAGE_SAVED) and the window's handler, which shows the
// outcome in the image panel's region card or hands the PNG to a host that
// writes no files of its own.
//
// The record is the window's once posted; a post that fails frees it on the
// job's side, and a record still queued when the window is destroyed is freed
// by the teardown drain.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "viewer_window/state/image_saved_state.h"

namespace tarnwick::dopus {

struct CaptureActivity;
class DisplayPanel;
struct ViewerState;
namespace image {
class ImagePanel;
}

// VWM_IMAGE_SAVED: for the shown picture, the note ("Saved NAME  W x H" with
// the written file's folder remembered as the last output folder and the
// region card brought up in place of another card, the failure's text, or
// the host's answer to the delivered PNG) and a repaint; for a picture no
// longer shown only the host's delivery. The record is freed on every path.
// The window's image panel, captures and display panel take it.
void image_saved_landed(ViewerState& state, HWND window, LPARAM lparam);

}  // namespace tarnwick::dopus
