// The presenter with its own worker, device and swap chain on a pane
// window of the test display: a frame's back buffer read before Present,
// latest-wins posting, stopping during a draw, and the ways it gives up
// (no swap chain, a lost device) through the fault seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gpu_test_support.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/gpu_ui/presenter.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::gpu_ui;
using namespace std::chrono_literals;

constexpr UINT kLost = WM_APP + 0x45C;

struct Lines : LogSink {
    std::mutex lock;
    std::vector<std::string> texts;
    void write(const LogRecord& r) override {
        std::lock_guard<std::mutex> hold(lock);
        texts.push_back(r.text);
    }
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

Lines& lines() {
    static Lines* sink = [] {
        auto s = std::make_unique<Lines>();
        Lines* raw = s.get();
        add_log_sink(std::move(s));
        set_log_threshold(log_info);
        return raw;
    }();
    return *sink;
}

HWND make_pane(int32_t w, int32_t h) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TarnwickGpuTestPane";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowExW(0, L"TarnwickGpuTestPane", L"pane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Pumps the thread's messages until `done` holds or the time is up;
// counts the lost messages that arrive for `pane`.
template <typename Done>
bool pump_until(HWND pane, int& lost, Done done, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == kLost && m.hwnd == pane) ++lost;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(5);
    }
}

// What the worker drew, told by the frames' background red; a draw can be
// held at the hook until released.
struct Drawn {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> reds;
    std::vector<uint8_t> last_pixels;
    bool hold = false;
    bool holding = false;

    void install() {
        set_present_hook([this](const PresentFrame& frame, ID3D11DeviceContext* context, ID3D11Texture2D* back) {
            ComPtr<ID3D11Device> device;
            context->GetDevice(device.put());
            auto px = gpu_ui::testing::read_back(device.get(), context, back);
            std::unique_lock<std::mutex> l(lock);
            reds.push_back(frame.background.r);
            last_pixels = std::move(px);
            holding = true;
            changed.notify_all();
            changed.wait(l, [this] { return !hold; });
            holding = false;
        });
    }
    size_t count() {
        std::lock_guard<std::mutex> l(lock);
        return reds.size();
    }
    void release() {
        std::lock_guard<std::mutex> l(lock);
        hold = false;
        changed.notify_all();
    }
    bool wait_holding() {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, 20s, [this] { return holding; });
    }
};

class GpuPresenter : public ::testing::Test {
protected:
    HWND pane = nullptr;
    Drawn drawn;
    int lost = 0;
    int32_t alive_before = 0;

    void SetUp() override {
        lines();
        // These tests read the worker's back buffer, which wine draws too
        // although it never shows it.
        SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"1");
        alive_before = presenter_states_alive();
        pane = make_pane(160, 120);
        ASSERT_NE(pane, nullptr);
        drawn.install();
    }
    void TearDown() override {
        drawn.release();
        // Every worker has ended and freed its state before the hook goes.
        EXPECT_TRUE(pump_until(pane, lost, [&] { return presenter_states_alive() == alive_before; }));
        set_present_hook(nullptr);
        set_presenter_faults(0);
        DestroyWindow(pane);
    }

    std::unique_ptr<PresentFrame> frame(uint8_t red, std::atomic<int>* freed = nullptr) {
        auto f = new_present_frame();
        f->width = 160;
        f->height = 120;
        f->background = ui::Color{red, 40, 60, 1};
        ui::Canvas c = ui::Canvas::recording(&f->list, 160, 120);
        c.fill_rect({10, 10, 90, 50}, 6, ui::Color{240, 240, 240, 0.8f});
        if (freed)
            f->kept.push_back(SharedPixels(new std::vector<uint8_t>(), [freed](const std::vector<uint8_t>* p) {
                ++*freed;
                delete p;
            }));
        return f;
    }
};

TEST_F(GpuPresenter, PaintedFrameReachesTheBackBuffer) {
    Presenter presenter;
    uint8_t started = 0;
    ASSERT_TRUE(presenter.paint(started, pane, kLost, ui::Color{12, 40, 60, 1}, [](ui::Canvas& c, ui::PaintOutput&) {
        c.fill_rect({10, 10, 90, 50}, 6, ui::Color{240, 240, 240, 0.8f});
    }));
    EXPECT_EQ(started, 1);
    ASSERT_NE(presenter.surface(), nullptr);
    ASSERT_TRUE(pump_until(pane, lost, [&] { return drawn.count() >= 1; }));
    EXPECT_TRUE(presenter.ready());
    EXPECT_EQ(lost, 0);
    PresentFrame same = *frame(12);
    const auto cpu = gpu_ui::testing::cpu_picture(same);
    std::lock_guard<std::mutex> l(drawn.lock);
    ASSERT_EQ(drawn.last_pixels.size(), cpu.size());
    const auto d = gpu_ui::testing::compare(cpu, drawn.last_pixels, 160, 2);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y;
}

TEST_F(GpuPresenter, LatestPostWins) {
    Presenter presenter;
    ASSERT_TRUE(presenter.start(pane, kLost));
    std::atomic<int> freed{0};
    drawn.hold = true;
    presenter.post_frame(frame(1, &freed));
    ASSERT_TRUE(drawn.wait_holding());
    // Three posts while the worker draws: only the last is drawn.
    presenter.post_frame(frame(2, &freed));
    presenter.post_frame(frame(3, &freed));
    presenter.post_frame(frame(4, &freed));
    EXPECT_EQ(freed.load(), 2);
    drawn.release();
    ASSERT_TRUE(pump_until(pane, lost, [&] { return drawn.count() >= 2; }));
    Sleep(100);
    {
        std::lock_guard<std::mutex> l(drawn.lock);
        EXPECT_EQ(drawn.reds, (std::vector<int>{1, 4}));
    }
    // The first frame is freed once the next one arrives; the last is held.
    EXPECT_TRUE(pump_until(pane, lost, [&] { return freed.load() == 3; }));
    presenter.stop();
    EXPECT_TRUE(pump_until(pane, lost, [&] { return freed.load() == 4; }));
    EXPECT_EQ(lost, 0);
}

// A frame changed in part draws that part over the last shown picture and
// leaves the rest as it was; a part whose frame was replaced before it was
// drawn is drawn by the frame that replaced it.
TEST_F(GpuPresenter, AFrameChangedInPartKeepsTheRestOfTheLastPicture) {
    Presenter presenter;
    ASSERT_TRUE(presenter.start(pane, kLost));
    auto pixel = [&](int32_t x, int32_t y) {
        std::lock_guard<std::mutex> l(drawn.lock);
        const size_t i = (size_t(y) * 160 + size_t(x)) * 4;
        return i + 2 < drawn.last_pixels.size() ? int(drawn.last_pixels[i + 2]) : -1;  // red of BGRA
    };
    presenter.post_frame(frame(100));
    ASSERT_TRUE(pump_until(pane, lost, [&] { return drawn.count() >= 1; }));
    ASSERT_EQ(pixel(150, 110), 100);

    // Red 200 everywhere, but changed only in 100..160 x 60..120.
    auto part = frame(200);
    part->changed = ui::Rect{100, 60, 160, 120};
    presenter.post_frame(std::move(part));
    ASSERT_TRUE(pump_until(pane, lost, [&] { return drawn.count() >= 2; }));
    EXPECT_EQ(pixel(150, 110), 200) << "inside the part";
    EXPECT_EQ(pixel(5, 5), 100) << "outside the part the last picture stays";
    EXPECT_EQ(pixel(99, 59), 100);
    // The grey box (10..90 x 10..50) lies outside the part: still blended
    // over the first background.
    EXPECT_GT(pixel(50, 30), 150);

    // Held in a draw, two parts posted: the first is replaced undrawn, and
    // the second draws both.
    drawn.hold = true;
    presenter.post_frame(frame(50));
    ASSERT_TRUE(drawn.wait_holding());
    auto a = frame(30);
    a->changed = ui::Rect{0, 0, 20, 20};
    presenter.post_frame(std::move(a));
    auto b = frame(30);
    b->changed = ui::Rect{140, 0, 160, 20};
    presenter.post_frame(std::move(b));
    drawn.release();
    ASSERT_TRUE(pump_until(pane, lost, [&] { return drawn.count() >= 4; }));
    Sleep(50);
    EXPECT_EQ(pixel(5, 5), 30) << "the replaced frame's part";
    EXPECT_EQ(pixel(150, 5), 30);
    EXPECT_EQ(pixel(80, 100), 50) << "between them the whole frame before";
    EXPECT_EQ(lost, 0);
}

TEST(PresentFrameParts, AReplacedFramesPartJoinsTheNextOnes) {
    struct Case {
        const char* what;
        ui::Rect next, dropped;
        int32_t dropped_w;
        ui::Rect want;
    } cases[] = {
        {"both parts", {0, 0, 10, 10}, {50, 40, 60, 50}, 160, {0, 0, 60, 50}},
        {"the next is whole", {}, {50, 40, 60, 50}, 160, {}},
        {"the dropped was whole", {0, 0, 10, 10}, {}, 160, {}},
        {"another size", {0, 0, 10, 10}, {0, 0, 10, 10}, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresentFrame next, dropped;
        next.width = 160, next.height = 120, next.changed = c.next;
        dropped.width = c.dropped_w, dropped.height = 120, dropped.changed = c.dropped;
        const ui::Rect got = changed_over(next, dropped);
        EXPECT_EQ(got.x0, c.want.x0);
        EXPECT_EQ(got.y0, c.want.y0);
        EXPECT_EQ(got.x1, c.want.x1);
        EXPECT_EQ(got.y1, c.want.y1);
    }
}

TEST_F(GpuPresenter, StopDuringADrawReturnsAtOnce) {
    Presenter presenter;
    ASSERT_TRUE(presenter.start(pane, kLost));
    drawn.hold = true;
    presenter.post_frame(frame(7));
    ASSERT_TRUE(drawn.wait_holding());
    presenter.stop();  // returns while the worker is held in its draw
    EXPECT_EQ(presenter.surface(), nullptr);
    EXPECT_FALSE(presenter.ready());
    EXPECT_GT(presenter_states_alive(), alive_before);
    drawn.release();
    EXPECT_TRUE(pump_until(pane, lost, [&] { return presenter_states_alive() == alive_before; }));
    // Posting after a stop frees the frame at once.
    std::atomic<int> freed{0};
    presenter.post_frame(frame(8, &freed));
    EXPECT_EQ(freed.load(), 1);
}

TEST_F(GpuPresenter, GivesUpWithItsMessage) {
    const struct {
        uint32_t fault;
        bool post;
        const char* line;
    } cases[] = {
        {presenter_fault_swap_chain, false, "gpu ui: no swap chain on the pane; it keeps painting itself"},
        {presenter_fault_device_lost, true, "gpu ui: the device was lost; the pane paints itself again"},
        {presenter_fault_draw, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        set_presenter_faults(c.fault);
        lost = 0;
        Presenter presenter;
        ASSERT_TRUE(presenter.start(pane, kLost));
        if (c.post) presenter.post_frame(frame(9));
        ASSERT_TRUE(pump_until(pane, lost, [&] { return lost > 0; }));
        EXPECT_FALSE(presenter.ready());
        if (c.line) {
            EXPECT_TRUE(lines().has(c.line));
        }
        // Once only, and the pane paints on the CPU from then on.
        presenter.post_frame(frame(10));
        pump_until(pane, lost, [] { return false; }, 200ms);
        EXPECT_EQ(lost, 1);
        uint8_t started = 1;
        EXPECT_FALSE(presenter.paint(started, pane, kLost, ui::Color{}, nullptr));
        presenter.stop();
        EXPECT_TRUE(pump_until(pane, lost, [&] { return presenter_states_alive() == alive_before; }));
    }
}

// TARNWICK_GPU_UI on a visible and on a hidden pane; without a value the
// presenter stays off under wine (where the tests run) and says so.
TEST_F(GpuPresenter, PaintFollowsTheSwitch) {
    HWND hidden = CreateWindowExW(0, L"TarnwickGpuTestPane", L"", WS_POPUP, 0, 0, 160, 120, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hidden, nullptr);
    struct Case {
        const wchar_t* value;  // null: not set
        bool visible;
        bool paints;
    } cases[] = {
        {L"0", true, false},     {L"0ff", true, false},    {L"1", false, false},
        {L"force", false, true}, {L"forced", false, false}, {L"1", true, true},
        {nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? narrow(std::wstring(c.value)) + (c.visible ? " visible" : " hidden") : "not set");
        SetEnvironmentVariableW(L"TARNWICK_GPU_UI", c.value);
        Presenter presenter;
        uint8_t started = 0;
        bool painted = false;
        auto painter = [&](ui::Canvas&, ui::PaintOutput&) { painted = true; };
        EXPECT_EQ(presenter.paint(started, c.visible ? pane : hidden, kLost, ui::Color{}, painter), c.paints);
        EXPECT_EQ(started, c.paints ? 1 : 0);
        EXPECT_EQ(presenter.surface() != nullptr, c.paints);
        EXPECT_EQ(painted, c.paints);
        presenter.stop();
    }
    const std::string unseen = "gpu ui: under wine ";
    {
        std::lock_guard<std::mutex> hold(lines().lock);
        EXPECT_EQ(std::count_if(lines().texts.begin(), lines().texts.end(),
                                [&](const std::string& t) { return t.rfind(unseen, 0) == 0; }),
                  1);
    }
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"1");
    DestroyWindow(hidden);
}

TEST_F(GpuPresenter, PaintSkipsAnEmptyPane) {
    Presenter presenter;
    uint8_t started = 0;
    bool painted = false;
    auto painter = [&](ui::Canvas&, ui::PaintOutput&) { painted = true; };
    HWND empty = CreateWindowExW(0, L"TarnwickGpuTestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 40, pane, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(presenter.paint(started, empty, kLost, ui::Color{}, painter));
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(painted);
    pump_until(pane, lost, [] { return false; }, 300ms);
    EXPECT_EQ(drawn.count(), 0u);
    presenter.stop();
    DestroyWindow(empty);
}

}  // namespace
