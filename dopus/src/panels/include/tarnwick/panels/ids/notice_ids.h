// The control ids of the notice cards and of the two panels shown over the
// pane (NOT ENOUGH ROOM and the question, REPLACE THIS SCENE? by default),
// shared by the panel that builds them and the window that handles their
// presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::notice_ids {

enum : int32_t {
    kInstallCard = 143,  // INSTALLATION INCOMPLETE
    kShortfallCard = 350,  // SIMPLIFIED RENDER
    kBlockedCard = 408,  // WINDOWS HAS BLOCKED THE PREVIEW
    kUnblock = 409,  // "Unblock this file"
    kPromptConfirm = 469,  // the question's confirming button, "Replace" by default
    kPromptCancel = 470,  // its other button, "Keep it" by default
    kRoomText = 475,  // "Make the viewer pane larger."
    kCloseSceneList = 476,  // "Close the scene list", under the room text
};

}  // namespace tarnwick::dopus::notice_ids
