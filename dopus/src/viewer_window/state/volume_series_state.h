// What a window keeps of the numbered volume series it plays: the frame
// loader, the search for the series beside the shown file, and which frame
// is wanted and which is shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer/volume_sequence.h"

namespace tarnwick::dopus {

// The series found beside a file (VWM_SEQUENCE_FOUND's record).
struct SequenceFound {
    uint64_t generation = 0;
    std::wstring path;                // the file the search was started for
    std::vector<std::wstring> files;  // the series in number order
};

// One frame of the series ready for the pane (VWM_SEQUENCE_FRAME's record).
struct SequenceFrame {
    std::array<uint64_t, 2> key{};  // the search generation and the frame's ticket
    int64_t index = -1;
    SceneVolume volume;
    std::optional<SceneLight> fire;  // the frame's "Fire" light, when it burns
};

struct VolumeSeriesState {
    VolumeSequence loader;
    bool searching = false;
    uint64_t search_generation = 0;
    std::array<uint64_t, 2> wanted_key{};
    uint64_t frame_ticket = 0;
    int64_t wanted_index = -1;
    int64_t shown_index = -1;
    size_t frame_count = 0;  // the adopted series' length (0: none)
    // Raised whenever the model's volume is replaced by a frame.
    uint64_t content_generation = 0;
    // How a frame's file is decoded; empty: the viewer's model decoders.
    VolumeSequence::DecodeFile decode;
};

}  // namespace tarnwick::dopus
