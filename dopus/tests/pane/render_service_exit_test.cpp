// The process-wide render service at process exit: a program that ends
// while a render is still in flight ends at once. The service is never
// destroyed, so nothing at exit waits the 30 s shutdown wait for the render
// thread, which the end of the process stops anyway.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/wire/request.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;

constexpr const wchar_t* kChildSwitch = L"TW_RENDER_EXIT_CHILD";
constexpr const char* kChildTest = "ProcessRenderService.ChildEndsWithARenderInFlight";

std::atomic<bool> g_render_waits{false};

// The render's cancel check: once the render holds the service (stage 1,
// the helper's start, or later; stage 2 is the request being written, before
// it) it says so and never returns.
bool hold_the_render(void*) {
    if (platform::RenderService::render_stage() != 1 && platform::RenderService::render_stage() != 3) return false;
    g_render_waits.store(true);
    for (;;) Sleep(1000);
}

bool is_child() { return GetEnvironmentVariableW(kChildSwitch, nullptr, 0) > 0; }

// The child: a render of a triangle through the process's service is held
// in flight on a thread of its own; the program then ends through exit().
TEST(ProcessRenderService, ChildEndsWithARenderInFlight) {
    if (!is_child()) GTEST_SKIP() << "run as the child of ProcessRenderService.AProgramEndsWithARenderInFlight";
    Scene triangle;
    triangle.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}});
    triangle.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
    static const Scene scene = validate_mesh(std::move(triangle), nullptr, nullptr, 1).value();
    static const Camera camera = frame_bounds_default(scene.bounds, false, 1.0f, 0.6981317f, 0);
    static const wire::RenderSettings settings;
    std::thread([] {
        static_cast<void>(dopus::render_service().render_default_rig(scene, camera, settings, 32, 32,
                                                                     &hold_the_render, nullptr));
    }).detach();
    const ULONGLONG began = GetTickCount64();
    while (!g_render_waits.load() && GetTickCount64() - began < 60000) Sleep(10);
    std::fflush(stdout);
    std::exit(g_render_waits.load() ? 0 : 3);
}

TEST(ProcessRenderService, AProgramEndsWithARenderInFlight) {
    if (is_child()) GTEST_SKIP() << "the child runs only its own case";
    std::vector<wchar_t> self(32768);
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    ASSERT_GT(n, 0u);
    const std::wstring program(self.data(), n);
    const std::string filter = std::string("--gtest_filter=") + kChildTest;
    std::wstring line = platform::make_command_line(program, {std::wstring(filter.begin(), filter.end())});
    const std::string helper = TW_RENDER_EXE;
    SetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", std::wstring(helper.begin(), helper.end()).c_str());
    SetEnvironmentVariableW(kChildSwitch, L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const ULONGLONG began = GetTickCount64();
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                     nullptr, &startup, &process);
    SetEnvironmentVariableW(kChildSwitch, nullptr);
    SetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", nullptr);
    ASSERT_TRUE(made);
    const DWORD waited = WaitForSingleObject(process.hProcess, 90000);
    const ULONGLONG took = GetTickCount64() - began;
    DWORD code = 0xFFFF;
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the program did not end";
    EXPECT_EQ(code, 0u) << "3: the render never started";
    // Starting the program and the helper takes a few seconds under wine;
    // a service destroyed at exit would wait 30 s for the render.
    EXPECT_LT(took, 20000u) << "the program took " << took << " ms to end";
}

}  // namespace
#endif
