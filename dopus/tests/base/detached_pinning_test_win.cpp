// Detached work in a library that its host unloads: the library stays mapped
// while a job runs in it (on its own thread or on a pool thread), goes away
// once the job has ended, thrown or not, and a refused job leaves its load
// count as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "log_capture.h"
#include "tarnwick/base/detached_work.h"

using namespace tarnwick;

namespace {

constexpr const wchar_t* kPeer = L"detached_pin_peer.dll";

bool peer_loaded() { return GetModuleHandleW(kPeer) != nullptr; }

struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

}  // namespace

TEST(DetachedPinning, TheLibraryOutlivesItsUnloadUntilTheJobEnds) {
    struct Case {
        const char* name;
        const char* entry;
        uint32_t faults;
        int throws;
        bool taken;
    };
    const char* const detached = "start_gated_job";
    const char* const pooled = "start_gated_pooled_job";
    const Case cases[] = {
        {"own thread", detached, 0, 0, true},
        {"own thread, the job throws", detached, 0, 1, true},
        {"system pool", detached, detached_fault_thread, 0, true},
        {"system pool, the job throws", detached, detached_fault_thread, 1, true},
        {"refused", detached, detached_fault_thread | detached_fault_pool, 0, false},
        {"pooled", pooled, 0, 0, true},
        {"pooled, the job throws", pooled, 0, 1, true},
        {"pooled, on a thread of its own", pooled, detached_fault_pool, 0, true},
        {"pooled, refused", pooled, detached_fault_thread | detached_fault_pool, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(peer_loaded());
        const HMODULE peer = LoadLibraryW(kPeer);
        ASSERT_NE(peer, nullptr);
        using Start = int (*)(HANDLE, HANDLE, uint32_t, int);
        const auto start = reinterpret_cast<Start>(reinterpret_cast<void*>(GetProcAddress(peer, c.entry)));
        ASSERT_NE(start, nullptr);
        Event gate, reached;
        EXPECT_EQ(start(gate.h, reached.h, c.faults, c.throws), c.taken ? 1 : 0);
        FreeLibrary(peer);  // the host lets go while the job waits in the library
        if (!c.taken) {
            EXPECT_FALSE(peer_loaded()) << "a refused job kept a load count";
            continue;
        }
        EXPECT_TRUE(peer_loaded()) << "the running job did not pin its library";
        SetEvent(gate.h);
        ASSERT_EQ(WaitForSingleObject(reached.h, 20000), WAIT_OBJECT_0);
        EXPECT_TRUE(tw_test::eventually([] { return !peer_loaded(); })) << "the pin was never released";
    }
}
