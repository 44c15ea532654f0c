// The card the preview pane shows when the viewer cannot be shown, or when
// the PreviewProbe switch asks for it: a plain child window, drawn with GDI
// only, with an optional message over a measurement of the preview host.
// Its colours follow the user's app theme. Host thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarnwick::explorer {

inline constexpr const wchar_t* preview_card_class = L"TarnwickPreviewProbePane";

// The card window, a child of `parent` at `rect` (16 by 16 when it is
// empty), holding `message` (empty: the measurement only) over `lines`;
// null when it could not be made.
HWND show_card(HWND parent, RECT rect, const std::wstring& message, std::vector<std::wstring> lines);

// True when the user's apps use the light theme (read at each paint).
bool light_theme();
COLORREF card_ground_color();
COLORREF card_text_color();
COLORREF card_accent_color();

}  // namespace tarnwick::explorer
