// What a viewer window's pane shows: nothing, a picture or a model
// (ViewerState::content_kind). The numbers are the ones the inspection dump
// and the log lines carry.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

enum class ContentKind : int32_t { nothing = 0, picture = 1, model = 2 };

// The kind's number where it leaves the window (the inspection dump, log
// lines).
constexpr int32_t content_kind_number(ContentKind kind) { return static_cast<int32_t>(kind); }

// Which of the window's side panels stands over the pane: none, the display
// panel (over a model) or the image panel (over a complete picture);
// hosted_panel, pane/panel_host.h, reads it from the window.
enum class HostedPanel : uint8_t { none = 0, display = 1, image = 2 };

}  // namespace tarnwick::dopus
