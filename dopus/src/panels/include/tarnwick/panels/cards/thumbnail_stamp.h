// The rows that set how a file lister's thumbnails are stamped: the size in
// millimetres on or off, the background, and the button that asks the
// export agent to make the thumbnails of the folders in view again. Each
// card that shows them keeps its own record and calls set() with the
// stored settings and the agent's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/stepper.h"

namespace tarnwick::dopus {

inline constexpr int32_t kStampToggleId = 80;
inline constexpr int32_t kStampRefreshId = 81;
inline constexpr int32_t kStampBackgroundBase = 86;  // 86 Clear, 87 Env, 88 Flat

struct StampSettingsState {
    bool size_in_mm = false;
    uint32_t background = 0;
    bool agent_available = false;
    std::u16string note;  // shown while the agent is available
};

// A Row 40 px high: the title (96 px) and a grid of count tiles base + n
// (cells at least 44 px wide, 32 px high, at most count columns, gap 8);
// the row goes into the column, the grid comes back.
ui::Grid* add_choice_strip(ui::Widget& column, std::u16string_view title, int32_t base, const char16_t* const* captions,
                           int32_t count);

struct ThumbnailStampSettings {
    ui::Toggle* stamp_toggle = nullptr;
    ui::Grid* background_choice = nullptr;
    ui::Button* refresh_button = nullptr;
    ui::Label* stamp_note = nullptr;

    // Fills the record's widgets into a new column for the caller's card.
    std::unique_ptr<ui::Column> build();
    // Each field only when its widget exists.
    void set(const StampSettingsState& state);
};

// The background a control id chooses (0..2), -1 for an id outside 86..88.
int32_t stamp_background_of_id(int32_t id);

}  // namespace tarnwick::dopus
