// Small choices the viewer window remembers between files: the mode the
// next file of a kind opens in, and forgetting the recent card (which own
// file a model uses is state/own_file_choices.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "tarnwick/viewer/side_records.h"
#include "viewer_window/state/content_kind.h"
#include "viewer_window/state/own_file_choices.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct FileRecords;
struct ViewerState;
namespace image {
class ImagePanel;
}

// After a mode button changed the mode: the mode of the panel in use becomes
// the kept start mode of the shown kind ("mode_image", "mode_capture" or
// "mode_model") and the settings are written. Nothing for a file without an
// extension key or for the demo scene.
void remember_start_mode(ViewerState& s, HWND window);
// The start mode kept for the shown kind: the content kind, the file's
// extension key and the kept key ("mode_image", "mode_capture" or
// "mode_model"); none for the demo scene or content other than a picture or
// a model.
struct RememberedMode {
    ContentKind kind = ContentKind::nothing;
    std::string extension_key;
    std::string key;
};
std::optional<RememberedMode> remembered_mode(const ViewerState& s);
// A file has been shown: the panel in use (of the window's two) takes the
// start mode kept for the shown kind (a picture's panel its first mode, a
// model's panel mode 0 when no mode has that key or it is not offered now),
// the mode note follows and the info line "viewer: .<ext> remembered <key or
// nothing> -> <key now>" is logged. Nothing without a mode.
void restore_remembered_mode(const std::optional<RememberedMode>& mode, DisplayPanel& panel,
                             image::ImagePanel& image_panel);
// Both panels show "Next file opens here - Browse forgets it" while the
// panel of `kind` is in a mode other than its default.
void start_mode_hint(ContentKind kind, DisplayPanel& panel, image::ImagePanel& image_panel);

// The recent card drops its tiles and the window its recent entries.
void forget_recent_card(DisplayPanel& panel, FileRecords& files);

}  // namespace tarnwick::dopus
