// Walk mode's pieces: stick axes and walking keys, the controller poller over
// a scripted pad (no controller is attached here), the XInput library loaded
// for real from the system folder, and the walk ground built from real SOG
// archives, refused for other files, and cancelled by its owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "log_capture.h"
#include "splats_sog_writer.h"
#include "tarnwick/viewer/walk_ground.h"
#include "test_support.h"

using namespace tarnwick::dopus;

namespace {

constexpr UINT walk_message = 0x1456;

// A message-only window on the test's thread that counts the walk posts.
struct PostCounter {
    HWND window = nullptr;
    PostCounter() {
        window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~PostCounter() {
        if (window) DestroyWindow(window);
    }
    // Posts taken within `ms`.
    int take(uint32_t ms) {
        int n = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            MSG msg;
            while (PeekMessageW(&msg, window, walk_message, walk_message, PM_REMOVE)) ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return n;
    }
    // Posts taken within `ms` of the first one, which may come up to five
    // seconds late (the poster can be held up between its change and its
    // post on a loaded machine); 0 when none comes.
    int take_after_first(uint32_t ms) {
        MSG msg;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!PeekMessageW(&msg, window, walk_message, walk_message, PM_REMOVE)) {
            if (std::chrono::steady_clock::now() >= end) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 1 + take(ms);
    }
};

template <class Done>
bool wait_for(Done done, uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The scripted pad: present in slot 2 while `plugged`, with the state the
// test sets; every read of slot 2 is counted.
std::atomic<bool> plugged{false};
std::atomic<DWORD> pad_packet{1};
std::atomic<int16_t> pad_lx{0};
std::atomic<WORD> pad_buttons{0};
std::atomic<int> scans_of_slot0{0};

DWORD WINAPI scripted_pad(DWORD user, XINPUT_STATE* state) {
    if (user == 0) ++scans_of_slot0;
    if (user != 2 || !plugged.load()) return ERROR_DEVICE_NOT_CONNECTED;
    *state = XINPUT_STATE{};
    state->dwPacketNumber = pad_packet.load();
    state->Gamepad.sThumbLX = pad_lx.load();
    state->Gamepad.wButtons = pad_buttons.load();
    return ERROR_SUCCESS;
}

}  // namespace

TEST(WalkInput, StickAxesAndKeys) {
    struct Axis {
        int16_t raw;
        float expected;
    };
    const Axis axes[] = {
        {-32768, -1.0f}, {-32767, -1.0f}, {-4587, 0.0f}, {0, 0.0f}, {4587, 0.0f},
        {32767, 1.0f},   {16384, (16384.0f / 32767.0f - 0.14f) / 0.86f},
    };
    for (const Axis& a : axes) EXPECT_NEAR(stick_axis(a.raw), a.expected, 1e-6f) << a.raw;
    EXPECT_GT(stick_axis(4588), 0.0f);

    struct Keys {
        std::set<int> held;
        WalkKeys expected;
    };
    const Keys cases[] = {
        {{}, {0, 0, false, false}},
        {{'W'}, {0, 1, false, false}},
        {{'W', 'S'}, {0, 0, false, false}},
        {{VK_UP, 'S'}, {0, 0, false, false}},
        {{VK_DOWN}, {0, -1, false, false}},
        {{'A', VK_RIGHT}, {0, 0, false, false}},
        {{'D'}, {1, 0, false, false}},
        {{VK_LEFT, VK_SHIFT}, {-1, 0, true, false}},
        {{'C'}, {0, 0, false, true}},
        {{VK_CONTROL, 'W', 'D'}, {1, 1, false, true}},
    };
    for (const Keys& c : cases) {
        const WalkKeys k = walk_keys_from(
            [](int vk, void* user) { return static_cast<const std::set<int>*>(user)->count(vk) != 0; },
            const_cast<std::set<int>*>(&c.held));
        EXPECT_EQ(k.strafe, c.expected.strafe);
        EXPECT_EQ(k.forward, c.expected.forward);
        EXPECT_EQ(k.run, c.expected.run);
        EXPECT_EQ(k.crouch, c.expected.crouch);
    }
    // A window without the keyboard focus reads nothing.
    PostCounter other;
    const WalkKeys none = read_walk_keys(other.window);
    EXPECT_EQ(none.forward, 0);
    EXPECT_FALSE(none.run);
}

TEST(WalkPoller, FindsLosesAndFindsAgainAScriptedPad) {
    PostCounter posts;
    WalkShared shared;
    plugged = true;
    pad_lx = 0;
    pad_buttons = 0;
    scans_of_slot0 = 0;
    std::thread poller([&] { poll_controller(shared, posts.window, walk_message, scripted_pad, 1); });

    // Found at once, read at once: connected, at rest, one post.
    ASSERT_TRUE(wait_for([&] { return shared.buttons.load() == 0x10000u; }, 5000));
    EXPECT_GE(posts.take_after_first(50), 1);
    // A button: one post. The stick leaving rest: one post; moving further
    // while away from rest: none.
    pad_buttons = XINPUT_GAMEPAD_A;
    ++pad_packet;
    ASSERT_TRUE(wait_for([&] { return shared.buttons.load() == (0x10000u | XINPUT_GAMEPAD_A); }, 5000));
    EXPECT_EQ(posts.take_after_first(60), 1);
    pad_lx = 32767;
    ++pad_packet;
    ASSERT_TRUE(wait_for([&] { return shared.left_stick.load() != 0; }, 5000));
    EXPECT_EQ(posts.take_after_first(60), 1);
    pad_lx = 20000;
    ++pad_packet;
    EXPECT_EQ(posts.take(60), 0);
    // The same packet number is not read again.
    pad_lx = -32768;
    EXPECT_EQ(posts.take(60), 0);

    // Unplugged: everything reads 0 with a post, and the next scan waits
    // about a second's worth of passes.
    plugged = false;
    ASSERT_TRUE(wait_for([&] { return shared.buttons.load() == 0; }, 5000));
    EXPECT_EQ(shared.left_stick.load(), 0u);
    EXPECT_GE(posts.take_after_first(20), 1);
    const int scans = scans_of_slot0.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_LE(scans_of_slot0.load(), scans + 1);
    plugged = true;
    ++pad_packet;
    ASSERT_TRUE(wait_for([&] { return shared.buttons.load() != 0; }, 10000));

    shared.keep_going = false;
    poller.join();
}

TEST(WalkGround, TheSystemsXInputLoads) {
    // Wine and every supported Windows carry xinput1_4.dll in the system
    // folder; no controller is attached to the test machine.
    std::unique_ptr<XInputLibrary> library = XInputLibrary::load();
    ASSERT_NE(library, nullptr);
    XINPUT_STATE state{};
    EXPECT_NE(library->get_state()(0, &state), DWORD(ERROR_SUCCESS));
}

// The system's XInput with no controller attached, as under wine: the poller
// finds nothing, posts nothing, and asks the four slots about once a second
// rather than on every 8 ms pass.
XInputGetStateFn g_system_get_state = nullptr;
std::atomic<int> g_system_calls{0};
DWORD WINAPI counted_system_pad(DWORD user, XINPUT_STATE* state) {
    ++g_system_calls;
    return g_system_get_state(user, state);
}

TEST(WalkPoller, NoControllerCostsOneScanASecond) {
    std::unique_ptr<XInputLibrary> library = XInputLibrary::load();
    ASSERT_NE(library, nullptr);
    g_system_get_state = library->get_state();
    g_system_calls = 0;
    PostCounter posts;
    WalkShared shared;
    const auto start = std::chrono::steady_clock::now();
    std::thread poller([&] { poll_controller(shared, posts.window, walk_message, counted_system_pad); });
    EXPECT_EQ(posts.take(2500), 0);
    shared.keep_going = false;
    poller.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(shared.buttons.load(), 0u);
    // One scan at once and one a second after: four slots each.
    EXPECT_GE(g_system_calls.load(), 4);
    EXPECT_LE(g_system_calls.load(), 4 * (int(seconds) + 2)) << seconds << " s";
}

TEST(WalkGround, BuiltFromACaptureRefusedForOtherFiles) {
    tw_test::TempDir dir;
    const std::filesystem::path capture = dir.path() / "floor.sog", note = dir.path() / "note.sog";
    {
        const splat_writer::Bytes floor = splat_writer::zip(splat_writer::floor_sog_files(40, 4));
        std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(floor.data()), std::streamsize(floor.size()));
        std::ofstream(note) << "not a capture";
    }
    tw_test::WarnLines::get().take();
    PostCounter posts;
    {
        std::unique_ptr<WalkGround> ground = WalkGround::start(capture.wstring(), posts.window, walk_message);
        ASSERT_TRUE(wait_for([&] { return ground->built(); }, 60000));
        EXPECT_TRUE(ground->has_ground());
        EXPECT_GE(posts.take_after_first(50), 1);
        EXPECT_FALSE(ground->pad().connected);
    }
    {
        std::unique_ptr<WalkGround> ground = WalkGround::start(note.wstring(), posts.window, walk_message);
        ASSERT_TRUE(wait_for([&] { return ground->built(); }, 60000));
        EXPECT_FALSE(ground->has_ground());
        EXPECT_GE(posts.take_after_first(50), 1);
        EXPECT_EQ(tw_test::WarnLines::get().matching("walk: no ground could be built for this capture").size(), 1u);
    }
    // Let go at once: whatever the job still builds is cancelled or freed,
    // and nothing is posted afterwards. On a loaded machine the job may
    // finish and post before the let-go; such a post is in the queue when
    // the let-go returns, and is taken before the count.
    {
        std::unique_ptr<WalkGround> ground = WalkGround::start(capture.wstring(), posts.window, walk_message);
        std::shared_ptr<const WalkShared> shared = ground->shared();
        ground.reset();
        (void)posts.take(0);
        ASSERT_TRUE(wait_for([&] { return shared->built.load(); }, 60000));
        EXPECT_EQ(posts.take(200), 0);
    }
}
