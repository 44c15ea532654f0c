// The file manager's viewer-plug-in messages a viewer window takes (0x8F06
// to 0x8F2A), as a sender outside the viewer library names them: their ids,
// the constant answers, the notification codes the window sends its parent,
// and the entry of the context menu's answer. What the window does with each
// is the library's.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick::dopus {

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

// The notification codes the window sends its same-thread parent.
inline constexpr int kNotifyZoom = -2003;
inline constexpr int kNotifyStatus = -2008;
inline constexpr int kNotifyCleared = -2005;

// The body of the status notification (kNotifyStatus) after its header: the
// status line's text (none when the pane is cleared), version 1.
struct HostStatusNotice {
    NMHDR header;
    const wchar_t* text;
    int32_t version;
    int32_t reserved;
};
static_assert(offsetof(HostStatusNotice, text) == 24 && offsetof(HostStatusNotice, version) == 32,
              "the host reads the text at 24 and the version at 32");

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

}  // namespace tarnwick::dopus
