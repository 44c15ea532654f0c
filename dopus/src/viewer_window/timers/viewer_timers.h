// The viewer window's timers (WM_TIMER, one id per duty; the window
// procedure routes them) that the pane's painting and frames use, and the
// resize that freezes the pane: every size
// change stretches the stored frame and arms timer 8; 150 ms after the last
// one the pane asks for a frame of its new size.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct PaneFrameState;
struct ViewerState;

inline constexpr UINT_PTR kGalleryImportTimer = 5;    // 40 ms while the environment job runs
inline constexpr UINT_PTR kResizeTimer = 8;           // 150 ms after the last WM_SIZE
inline constexpr UINT_PTR kProbeMapTimer = 12;        // 60 ms while the probe map job runs
inline constexpr UINT_PTR kSpritePreviewTimer = 14;   // 350 ms settle of the sprite preview
inline constexpr UINT_PTR kImageAnimationTimer = 15;  // 15 ms while an animated picture plays
inline constexpr UINT_PTR kRunStatusTimer = 18;       // 1000 ms while batch runs are queued
inline constexpr UINT_PTR kSceneAutosaveTimer = 19;   // 1000 ms: the autosave clock and the setup memory (open/)
inline constexpr UINT kResizeSettleMs = 150;

// WM_SIZE: sets the resizing flag and (re)arms timer 8.
void start_resize_timer(PaneFrameState& frame, HWND window);
// Timer 8: killed; when an update waits (a resize froze the pane), it ends
// the resize, resets the frame statistics and repaints with erasing.
void on_deferred_update_timer(HWND window, PaneFrameState& frame);

}  // namespace tarnwick::dopus
