// The replace prompt's body, the mode note and the remembered-mode line.
#include <gtest/gtest.h>

#include <string>

#include "viewer_window/cards/setup_prompts.h"

namespace {

using namespace tarnwick::dopus;

TEST(SetupPrompts, ReplaceBodyModeNoteAndTheLogLine) {
    const struct {
        // The count goes into the sentence, and 0 reads the same as 1: both give "1 object", and
        // the plural starts at 2.
        size_t nodes;
        bool kept;
        const char16_t* body;
    } cases[] = {
        {0, false, u"This scene holds 1 object. It has not been saved yet."},
        {1, false, u"This scene holds 1 object. It has not been saved yet."},
        {2, false, u"This scene holds 2 objects. It has not been saved yet."},
        {12, true, u"This scene holds 12 objects. It was saved for you, so you can open it again from Recent."},
        {1, true, u"This scene holds 1 object. It was saved for you, so you can open it again from Recent."},
    };
    // The count is streamed so that a failure tells which row broke, though the two rows with 1
    // differ only in the kept flag.
    for (const auto& c : cases) EXPECT_EQ(replace_scene_body(c.nodes, c.kept), c.body) << c.nodes;
    EXPECT_EQ(mode_note(true), u"");
    EXPECT_EQ(mode_note(false), u"Next file opens here - Browse forgets it");
    EXPECT_EQ(remembered_mode_line("stl", "print", "print"), "viewer: .stl remembered print -> print");
    // An empty second argument is written as "nothing", but an empty third one is left blank, so
    // the line ends in a space after the arrow.
    EXPECT_EQ(remembered_mode_line("glb", "", ""), "viewer: .glb remembered nothing -> ");
    EXPECT_EQ(remembered_mode_line("exr", "lost", "browse"), "viewer: .exr remembered lost -> browse");
}

}  // namespace
