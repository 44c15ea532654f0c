// The window classes under wine: registered once per process and module with
// the members the viewer relies on, gone again when the module that
// registered them unloads (so a library loaded again registers afresh with a
// live procedure), and a class left behind by this module replaced rather
// than taken as it stands. The export agent's start: the program looked for
// beside the module, started by full path from its own folder, once.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "log_capture.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_classes.h"
#include "test_support.h"
#include "viewer_window/live/agent_start.h"

using namespace tarnwick::dopus;

namespace {

constexpr const wchar_t* kPeer = L"window_class_peer.dll";
constexpr UINT kWhoAreYou = WM_APP + 7;

bool class_of(HINSTANCE instance, const wchar_t* name, WNDCLASSEXW& out) {
    out = {};
    out.cbSize = sizeof(out);
    return GetClassInfoExW(instance, name, &out) != FALSE;
}

// The peer library, loaded for one test and freed with it.
class Peer {
public:
    Peer() : module_(LoadLibraryW(kPeer)) {}
    ~Peer() { free(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    HMODULE get() const { return module_; }
    template <typename F>
    F function(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    bool free() {
        const bool freed = module_ && FreeLibrary(module_);
        module_ = nullptr;
        return freed;
    }

private:
    HMODULE module_;
};

using RegisterClasses = void* (*)();
using StartAgentOnce = int (*)(const AgentStartSeam*);

LRESULT CALLBACK own_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kWhoAreYou) return 0x0A11;
    return DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK stale_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

TEST(WindowClasses, ALibraryRegistersItsOwnClassesAndTakesThemAlongWhenUnloaded) {
    const wchar_t* names[] = {kViewerWindowClass, kFullScreenClass, kPresentClass};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first load" : "loaded again");
        ASSERT_EQ(GetModuleHandleW(kPeer), nullptr);
        Peer peer;
        ASSERT_NE(peer.get(), nullptr);
        const auto register_classes = peer.function<RegisterClasses>("peer_register_classes");
        ASSERT_NE(register_classes, nullptr);
        void* const procedure = register_classes();

        for (const wchar_t* name : names) {
            WNDCLASSEXW wc;
            ASSERT_TRUE(class_of(peer.get(), name, wc));
            EXPECT_EQ(reinterpret_cast<void*>(wc.lpfnWndProc), procedure);
            EXPECT_EQ(wc.style & CS_GLOBALCLASS, 0u);
        }
        // The class answers through the live mapping of the library.
        const HWND window =
            CreateWindowExW(0, kPresentClass, L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, peer.get(), nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(SendMessageW(window, kWhoAreYou, 0, 0), 0x5EE5);
        DestroyWindow(window);

        const HMODULE old = peer.get();
        ASSERT_TRUE(peer.free());
        ASSERT_EQ(GetModuleHandleW(kPeer), nullptr);
        for (const wchar_t* name : names) {
            WNDCLASSEXW wc;
            EXPECT_FALSE(class_of(old, name, wc)) << "a class outlived its library";
        }
    }
}

TEST(WindowClasses, ClassMembersOnceAndAClassLeftBehindWithAnotherProcedure) {
    Peer peer;
    ASSERT_NE(peer.get(), nullptr);
    // A class of the library under the present class's name whose procedure
    // is not the viewer's: the registration replaces it.
    WNDCLASSEXW stale{};
    stale.cbSize = sizeof(stale);
    stale.lpfnWndProc = stale_procedure;
    stale.hInstance = peer.get();
    stale.lpszClassName = kPresentClass;
    ASSERT_NE(RegisterClassExW(&stale), 0);

    const auto register_classes = peer.function<RegisterClasses>("peer_register_classes");
    ASSERT_NE(register_classes, nullptr);
    void* const procedure = register_classes();

    struct Expect {
        const wchar_t* name;
        UINT style;
        bool cursor;
        HBRUSH background;
    };
    const Expect expects[] = {
        {kViewerWindowClass, CS_HREDRAW | CS_VREDRAW, true, nullptr},
        {kFullScreenClass, 0, true, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))},
        {kPresentClass, 0, false, nullptr},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(testing::Message() << std::filesystem::path(e.name).string());
        WNDCLASSEXW wc;
        ASSERT_TRUE(class_of(peer.get(), e.name, wc));
        EXPECT_EQ(reinterpret_cast<void*>(wc.lpfnWndProc), procedure);
        EXPECT_EQ(wc.style, e.style);
        EXPECT_EQ(wc.hCursor != nullptr, e.cursor);
        EXPECT_EQ(wc.hbrBackground, e.background);
        EXPECT_EQ(wc.cbClsExtra, 0);
        EXPECT_EQ(wc.cbWndExtra, 0);
        EXPECT_EQ(wc.hIcon, nullptr);
        EXPECT_EQ(wc.lpszMenuName, nullptr);
    }

    // Once per process and module: with a class gone, a second window's
    // ensuring does not register it again.
    ASSERT_TRUE(UnregisterClassW(kFullScreenClass, peer.get()));
    register_classes();
    WNDCLASSEXW wc;
    EXPECT_FALSE(class_of(peer.get(), kFullScreenClass, wc));
}

TEST(WindowClasses, RegisteringTakesOnlyItsOwnClass) {
    // Registered already with the same procedure: taken as ours.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = own_procedure;
    wc.hInstance = own_module_handle();
    wc.lpszClassName = L"TwClassTestTwice";
    ASSERT_TRUE(register_window_class(wc));
    EXPECT_TRUE(register_window_class(wc));
    // No procedure: nothing is registered.
    WNDCLASSEXW none = wc;
    none.lpfnWndProc = nullptr;
    none.lpszClassName = L"TwClassTestNone";
    EXPECT_FALSE(register_window_class(none));
    WNDCLASSEXW found;
    EXPECT_FALSE(class_of(own_module_handle(), L"TwClassTestNone", found));
    UnregisterClassW(L"TwClassTestTwice", own_module_handle());
}

namespace {

struct AgentStarts {
    static inline int wanted_calls = 0;
    static inline bool throw_once = false;
    static inline int starts = 0;
    static inline std::wstring program, line, folder;
    static inline std::wstring module;
    static bool wanted() {
        ++wanted_calls;
        if (throw_once) {
            throw_once = false;
            throw std::runtime_error("the host failed");
        }
        return true;
    }
    static bool running() { return false; }
    static bool start(const std::wstring& p, const std::wstring& l, const std::wstring& f) {
        ++starts;
        program = p;
        line = l;
        folder = f;
        return true;
    }
    static std::wstring module_path() { return module; }
};

}  // namespace

TEST(AgentStart, TheProgramIsFoundBesideTheModuleOrInItsAppFolder) {
    tw_test::TempDir dir;
    const std::filesystem::path base = dir.path() / "with space";
    std::filesystem::create_directories(base / "lib");
    std::filesystem::create_directories(base / "app");
    std::filesystem::create_directories(base / "solo");
    std::ofstream(base / "app" / "tarnwick_view.exe") << "x";
    std::ofstream(base / "solo" / "tarnwick_view.exe") << "x";
    // Beside no "app" folder: a folder named like the program is no program.
    const std::filesystem::path bare = dir.path() / "bare";
    std::filesystem::create_directories(bare / "dir" / "tarnwick_view.exe");
    std::filesystem::create_directories(bare / "nowhere");

    struct Case {
        std::filesystem::path module;
        std::filesystem::path program;
    };
    const Case cases[] = {
        {base / "solo" / "viewer.dll", base / "solo" / "tarnwick_view.exe"},
        {base / "lib" / "viewer.dll", base / "app" / "tarnwick_view.exe"},
        {base / "app" / "viewer.dll", base / "app" / "tarnwick_view.exe"},
        {bare / "dir" / "viewer.dll", {}},
        {bare / "nowhere" / "viewer.dll", {}},
        {"viewer.dll", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module.string());
        const std::wstring found = viewer_program_in(tarnwick::platform::folder_of_path(c.module.wstring()));
        EXPECT_EQ(std::filesystem::path(found).lexically_normal(), c.program.lexically_normal());
    }
}

TEST(AgentStart, StartedByFullPathFromItsOwnFolderAndOncePerProcess) {
    tw_test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "Program Files" / "Tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tarnwick_view.exe") << "x";
    const std::wstring program = (folder / "tarnwick_view.exe").wstring();
    AgentStarts::module = (folder / "viewer.dll").wstring();
    const AgentStartSeam seam{&AgentStarts::wanted, &AgentStarts::running, &AgentStarts::start,
                              &AgentStarts::module_path};

    {
        Peer peer;
        const auto start_once = peer.function<StartAgentOnce>("peer_start_agent_once");
        ASSERT_NE(start_once, nullptr);
        // A host that throws leaves the step undone; the next window runs it.
        AgentStarts::throw_once = true;
        EXPECT_EQ(start_once(&seam), 1);
        EXPECT_EQ(AgentStarts::starts, 0);
        EXPECT_EQ(start_once(&seam), 0);
        EXPECT_EQ(start_once(&seam), 0);
        EXPECT_EQ(AgentStarts::starts, 1);
        EXPECT_EQ(AgentStarts::wanted_calls, 2);
        EXPECT_EQ(AgentStarts::program, program);
        EXPECT_EQ(AgentStarts::line, L"\"" + program + L"\" --agent-if-wanted");
        EXPECT_EQ(std::filesystem::path(AgentStarts::folder), folder);
    }

    set_agent_start_seam(seam);
    // Blocked (the stand-alone program) or with an agent running: nothing.
    set_agent_start_blocked(true);
    EXPECT_FALSE(start_agent_if_wanted());
    set_agent_start_blocked(false);
    set_standalone_host(true);  // how the stand-alone program blocks it
    EXPECT_FALSE(start_agent_if_wanted());
    set_standalone_host(false);
    set_agent_start_seam({&AgentStarts::wanted, [] { return true; }, &AgentStarts::start, &AgentStarts::module_path});
    EXPECT_FALSE(start_agent_if_wanted());
    EXPECT_EQ(AgentStarts::starts, 1);

    // A start that fails is told with the program's path.
    set_agent_start_seam({&AgentStarts::wanted, &AgentStarts::running,
                          [](const std::wstring&, const std::wstring&, const std::wstring&) { return false; },
                          &AgentStarts::module_path});
    tw_test::WarnLines::get().take();
    EXPECT_FALSE(start_agent_if_wanted());
    EXPECT_EQ(tw_test::WarnLines::get()
                  .matching("agent: " + (folder / "tarnwick_view.exe").string() + " could not be started")
                  .size(),
              1u);
    set_agent_start_seam({});
}
