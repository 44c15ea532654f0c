// The file manager's viewer-plug-in messages from 0x8F06 to 0x8F2A: what
// each carries, what the window does and what it answers. Every pointer in
// wParam or lParam is the sender's: it is read and written only through the
// guarded, bounded copies of guarded_text.h (memory the system reports
// committed and readable, writable where the window writes), and only when
// the message was sent from the window's own thread, as the host sends
// them; anything else is answered 0 and nothing is touched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/viewer/host_message_ids.h"

namespace tarnwick::dopus {

struct ViewerState;

// The record 0x8F06 fills: the fields the window writes and reads.
inline constexpr size_t kDescribeZeroAt = 8, kDescribeWidthAt = 12, kDescribeHeightAt = 16, kDescribeBitsAt = 20,
                        kDescribeTextAt = 24, kDescribeTextCharsAt = 32, kDescribeRecordBytes = 40;
// The longest text the window writes into the host's buffer, in characters.
inline constexpr size_t kDescribeTextLimit = 32767;

// The host's menu as the window keeps it between two 0x8F18 calls.
struct HostMenu {
    std::vector<std::wstring> texts;
    std::vector<HostMenuItem> items;
};

// The context menu's entries and the panel action of each, from the pane's
// own menu (pane_menu/; asked for a model pane only: a picture pane's menu
// stays empty).
void context_menu_actions(const ViewerState& state, std::vector<std::wstring>& texts, std::vector<uint32_t>& flags,
                          std::vector<int32_t>& actions);

// The window's answer to the ids from 0x8F06 to 0x8F2A; `state` may be null.
// False for an id the window does not answer (it goes to DefWindowProcW).
bool answer_host_message(ViewerState* state, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result);

}  // namespace tarnwick::dopus
