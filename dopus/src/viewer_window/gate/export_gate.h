// The export gate: a registered message through which another process on
// the desktop asks a viewer window whether it is busy, types the shots
// card's two fixed texts, finds the gate's saved template and presses a
// fixed set of export and template buttons through the panel dispatch.
//
// The window never lifts the message filter for it (a process of lower
// integrity cannot reach it), and it answers only a message sent from
// another thread: a posted one has no caller waiting for the answer and is
// ignored, as is one that arrives while the window is being destroyed.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The texts the gate types: into the shots card's caption area (command 10)
// and into its template name field (command 11, then found by command 14).
inline constexpr const char16_t* kGateCaptionText = u"Typed on the card before the run.";
inline constexpr const char16_t* kGateTemplateName = u"Gate saved template";

// "Tarnwick.ExportGate.121", registered once per process on first use.
UINT gate_message();

// The panel control a pressing command stands for (3 "Save PNG", 4 "Copy",
// 5 "Export sheet", 6 the turntable recording, 7 and 9 and 13 entries 0, 9
// and 4 of the template list, 8 "Produce", 12 "Save", 16 "Delete"); 0 for
// the queries and text steps (0, 1, 10, 11, 14, 15) and every other command.
uint32_t gate_press_id(uint32_t command);

// The answer to gate command `command` for the window: 0 when it has no
// record (before creation, after destruction) or is being destroyed.
// 0 busy (1 while a capture holds the job slot, a recording, a sprite
// export or a shot run runs); 1 a model shown and drawable; 10 and 11 type
// the fixed texts (1 when the area or field took a keystroke); 14 presses
// the template named kGateTemplateName (0 when none is listed); 15 whether
// the run text holds kGateCaptionText; the pressing commands answer the
// dispatch's result and log a refused press at warning level.
LRESULT answer_gate(HWND window, uint32_t command);

// Whether the window is busy as command 0 reports it.
bool gate_busy(const ViewerState& state);

}  // namespace tarnwick::dopus
