// Bit 3 of RenderSettings::interaction, which the model pane sets on its
// still frames: the render helper may answer such a frame, when it follows a
// moving view's frame on the same context, first with a preview (every pass,
// one sample at the output size) marked as refining; the host shows it and
// asks the same view again, and that answer is the still itself. A drag's
// release then shows a whole picture at about the cost of a moving frame
// instead of waiting for the supersampled samples. The bit is not part of
// the frame key (the interaction word is left out of it). Kept apart from
// settings.h so that the two programs that use it are all that include it.
#pragma once

#include <cstdint>

namespace tarnwick::wire {

inline constexpr uint32_t INTERACTION_SETTLE_PREVIEW = 1u << 3;

}  // namespace tarnwick::wire
