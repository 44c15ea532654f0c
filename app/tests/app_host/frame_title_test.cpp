/*
 * Checks that a title is the part of the path after its last slash, of either kind, followed by
 * the program's name, or that name alone when nothing follows the slash.
 */
#include <gtest/gtest.h>

#include "app_host/app_host.h"
#include "app_window/frame_window.h"

namespace tarnwick::app {
namespace {

TEST(FrameTitle, NameOfTheFile) {
    EXPECT_EQ(frame_title(L""), L"Tarnwick");
    EXPECT_EQ(frame_title(L"C:\\models\\vase.glb"), L"vase.glb - Tarnwick");
    EXPECT_EQ(frame_title(L"C:/models/vase.glb"), L"vase.glb - Tarnwick");
    EXPECT_EQ(frame_title(L"vase.glb"), L"vase.glb - Tarnwick");
    EXPECT_EQ(frame_title(L"C:\\models\\"), L"Tarnwick");
    // A null window is answered with a null state.
    EXPECT_EQ(frame_state_of(nullptr), nullptr);
    // Before the frame exists the title service does nothing.
    app_host().set_title(nullptr, L"C:\\a.png", false);
}

}  // namespace
}  // namespace tarnwick::app
