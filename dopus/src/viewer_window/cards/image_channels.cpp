/*
 * Passes a decoder's channel views to the image panel and reopens the picture when another view is
 * chosen there. Both directions meet in the window's channel mapping, where empty stands for the
 * decoder's default: show_image_channels fills it after a decode, and take_channel_choice sets it
 * before the file is opened again.
 */
#include "viewer_window/cards/image_channels.h"

#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/image.h"
#include "tarnwick/panels/image/image_panel.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// The view the shown picture was decoded in.
std::string shown_view(const ViewerState& s) {
    return s.opening.channel_mapping.empty() ? s.image_panel.default_layer_name : s.opening.channel_mapping;
}

}  // namespace

void show_image_channels(image::ImagePanel& p, OpenRecords& opening, const ImageNotes& notes) {
    std::vector<image::ImageLayer> layers;
    layers.reserve(notes.modes.size());
    for (const DisplayMode& m : notes.modes) layers.push_back({m.key, utf8_to_utf16(m.group), utf8_to_utf16(m.label)});
    p.set_layers(std::move(layers), opening.channel_mapping, notes.mode, utf8_to_utf16(notes.explanation));
    if (p.layer_name != notes.mode) opening.channel_mapping = p.layer_name;
    if (!notes.channel_names.empty())
        TW_DEBUG("viewer: {} channels, mapping {}", notes.channel_names.size(), p.layer_name);
}

bool take_channel_choice(ViewerState& s, HWND window) {
    const image::ImagePanel& p = s.image_panel;
    if (s.content_kind != ContentKind::picture || s.file_path.empty() || p.layers.size() < 2) return false;
    // Presses that leave the shown view chosen end here, so they do not decode the file again.
    if (p.layer_name.empty() || p.layer_name == shown_view(s)) return false;
    // Set before the open, which is told to keep the mapping.
    s.opening.channel_mapping = p.layer_name;
    OpenOptions options;
    options.options[Open_Keep_Mapping] = true;
    options.options[Open_Save_Leaving] = false;
    options.options[Open_Remember_Recent] = false;
    options.options[Open_Report_Zoom] = false;
    // A copy, because the open gets the whole window state, including the path this pointer would
    // otherwise point into.
    const std::wstring path = s.file_path;
    return open_file(s, window, path.c_str(), options);
}

}  // namespace tarnwick::dopus
