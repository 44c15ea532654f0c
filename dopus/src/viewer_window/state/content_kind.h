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

}  // namespace tarnwick::dopus
