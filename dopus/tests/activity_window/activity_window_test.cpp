// The activity window under wine: it waits for a ring that does not exist
// yet, shows another process's entries as they arrive, starts again from 1
// when that process makes the ring anew, and treats a ring section that is
// short or not committed as absent.
#include <gtest/gtest.h>

#include "activity_log/activity_test_support.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/viewer/activity.h"
#include "viewer_window/support/detached_drain.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// The window's client area as its CPU painting draws it.
std::vector<uint8_t> print_client(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    const int w = client.right, h = client.bottom;
    BITMAPINFO info{};
    // The negative height makes the rows run top to bottom; at 32 bits a pixel no row needs
    // padding, so the copy below is exactly w * h * 4 bytes.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    std::vector<uint8_t> pixels;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
        GdiFlush();
        pixels.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size_t(w) * size_t(h) * 4);
        // The pixels are already copied, since `bits` dies with the bitmap; the bitmap must leave
        // the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    return pixels;
}

// True when each pixel's blue, green and red are 32; the fourth byte is ignored. An empty vector
// also counts as blank, so callers check for a failed capture first.
bool blank(const std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 32 || pixels[i + 1] != 32 || pixels[i + 2] != 32) return false;
    return true;
}

// Closes the window even when a failed ASSERT returns from the test early, so the next test starts
// without one.
struct WindowGuard {
    ~WindowGuard() { close_activity_window(); }
};

}  // namespace

TEST(ActivityWindow, WaitsForTheRingShowsEntriesLiveAndStartsAgainAfterARestart) {
    WindowGuard guard;
    const std::string name = activity_test::unique_name("window");
    HWND window = open_activity_window(nullptr, name, true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(open_activity_window(nullptr, "other", true), window) << "one window a process";
    EXPECT_EQ(activity_window_entry_count(), 0u);
    const std::vector<uint8_t> empty = print_client(window);
    ASSERT_FALSE(empty.empty());
    EXPECT_FALSE(blank(empty)) << "the header and the empty list are drawn";
    {
        // Twelve entries 20 ms apart, then the ring is held 3 s more so that the window can still
        // read the last ones.
        activity_test::Writer writer({L"push", std::wstring(name.begin(), name.end()), L"12", L"20", L"3000"});
        ASSERT_TRUE(writer.started());
        ASSERT_TRUE(activity_test::pump_until([] { return activity_window_entry_count() == 12; }, 30000))
            << activity_window_entry_count();
        const std::vector<uint8_t> twelve = print_client(window);
        EXPECT_NE(twelve, empty) << "the entries changed the picture";
        // Exit code 0 means every push returned its expected number. The first writer must be gone
        // before the next makes a ring under the same name.
        ASSERT_EQ(writer.wait(60000), 0u);
    }
    // The serving viewer starts again under the same name: its numbering
    // restarts, and the window reads from 1 after what it holds.
    activity_test::Writer again({L"push", std::wstring(name.begin(), name.end()), L"3", L"20", L"1000"});
    // The count adds up across rings: 12 held entries and 3 new ones make 15.
    ASSERT_TRUE(activity_test::pump_until([] { return activity_window_entry_count() == 15; }, 30000))
        << activity_window_entry_count();
    ASSERT_EQ(again.wait(60000), 0u);
}

TEST(ActivityWindow, AShortOrUncommittedRingSectionIsTreatedAsAbsent) {
    WindowGuard guard;
    const std::string name = activity_test::unique_name("short");
    const std::wstring section = platform::activity_ring_name(name);
    HANDLE small = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, section.c_str());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(platform::ActivityRing::open(name), nullptr);
    HWND window = open_activity_window(nullptr, name, false);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(poll_activity_window());
    EXPECT_EQ(activity_window_entry_count(), 0u);
    // Held until here so that the short section existed during both the open and the poll.
    CloseHandle(small);
    close_activity_window();

    const std::string reserved = activity_test::unique_name("reserved");
    activity_test::Writer squatter({L"reserve", std::wstring(reserved.begin(), reserved.end()), L"3000"});
    ASSERT_TRUE(squatter.started());
    HANDLE seen = nullptr;
    // Waits up to 300 * 10 ms for the peer's section to appear; without this, a null from open
    // could just mean that the name did not exist yet.
    for (int i = 0; i < 300 && !seen; ++i) {
        seen = OpenFileMappingW(FILE_MAP_READ, FALSE, platform::activity_ring_name(reserved).c_str());
        if (!seen) Sleep(10);
    }
    ASSERT_NE(seen, nullptr);
    // The peer's own handle keeps the section alive for the check that follows.
    CloseHandle(seen);
    EXPECT_EQ(platform::ActivityRing::open(reserved), nullptr) << "its pages would fault on the first read";
    ASSERT_EQ(squatter.wait(60000), 0u);
}
