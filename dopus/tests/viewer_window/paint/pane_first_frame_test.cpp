#include <windows.h>
#include <gtest/gtest.h>

#include "tarnwick/wire/settle_preview.h"
#include "viewer_window/paint/pane_first_frame.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick::dopus;

// Before a frame of the scene has landed (a body a playing clip was just
// put on), a playing clip's frame goes as a one-sample still; a moving view
// keeps its bits, and once the scene has a frame the clip's own are asked.
TEST(PaneFirstFrame, APlayingClipsFirstFrameOfASceneIsAskedAsAStill) {
    const struct {
        const char* what;
        bool landed;
        uint32_t bits;
        uint32_t interaction;
        uint32_t samples;
    } cases[] = {
        {"playing, no frame yet", false, 2, 0, uint32_t(kFirstFrameSamples)},
        {"playing, a frame landed", true, 2, 2, 4},
        {"the view moves, no frame yet", false, 3, 3, uint32_t(kFirstFrameSamples)},
        {"a still, no frame yet", false, 0, 0, uint32_t(kFirstFrameSamples)},
        {"a still asking its preview, no frame yet", false, tarnwick::wire::INTERACTION_SETTLE_PREVIEW,
         tarnwick::wire::INTERACTION_SETTLE_PREVIEW, uint32_t(kFirstFrameSamples)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerState s(nullptr, 0);
        s.scene.scene_id = 7;
        s.pane_frame.prepared_scene_id = c.landed ? 7 : 3;
        EXPECT_EQ(first_frame_interaction(s, c.bits), c.interaction);
        EXPECT_EQ(still_samples(s, 4), c.samples);
    }
}

}  // namespace
