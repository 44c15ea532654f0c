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

namespace tarnwick::dopus {

struct ViewerState;

inline constexpr UINT kHostDescribePicture = 0x8F06;
inline constexpr UINT kHostCapabilities = 0x8F07;
inline constexpr UINT kHostResize = 0x8F08;
inline constexpr UINT kHostSetZoom = 0x8F0B;
inline constexpr UINT kHostSetZoomToo = 0x8F0C;
inline constexpr UINT kHostGetZoom = 0x8F0D;
inline constexpr UINT kHostRedraw = 0x8F13;
inline constexpr UINT kHostPictureSize = 0x8F14;
inline constexpr UINT kHostWheel = 0x8F16;
inline constexpr UINT kHostMenuItems = 0x8F18;
inline constexpr UINT kHostAbortEvent = 0x8F19;
inline constexpr UINT kHostOriginalSize = 0x8F1A;
inline constexpr UINT kHostClear = 0x8F1B;
inline constexpr UINT kHostTranslateKey = 0x8F1E;
inline constexpr UINT kHostConstant = 0x8F24;
inline constexpr UINT kHostBitmap = 0x8F26;
inline constexpr UINT kHostLast = 0x8F2A;

inline constexpr LRESULT kHostCapabilityBits = 0x12D03;
inline constexpr LRESULT kHostConstantAnswer = 0xC800005;

// One entry of the host's context menu (the answer of 0x8F18): its text,
// its flags (bit 0 checked, 1 one of exclusive choices, 2 greyed, 3 a
// separator, 4 a submenu's title, 5 a submenu's last entry) and its command
// id, 0x7A00 + its index.
struct HostMenuItem {
    const wchar_t* text = nullptr;
    uint32_t flags = 0;
    uint32_t command = 0;
};
static_assert(sizeof(HostMenuItem) == 16, "the host reads 16-byte entries");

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

// The context menu's entries and the panel action of each (the panel
// actions' package fills them; its stand-in leaves the menu empty, which
// the window also does in an image pane).
void context_menu_actions(ViewerState& state, std::vector<std::wstring>& texts, std::vector<uint32_t>& flags,
                          std::vector<int32_t>& actions);

// The window's answer to the ids from 0x8F06 to 0x8F2A; `state` may be null.
// False for an id the window does not answer (it goes to DefWindowProcW).
bool answer_host_message(ViewerState* state, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result);

}  // namespace tarnwick::dopus
