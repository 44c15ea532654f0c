// A thread_local with a destructor is destroyed while its storage is still
// the thread's, on threads of the threads library and on threads made by
// CreateThread (as every detached job's is). With mingw-w64's emulated
// thread storage the second kind freed the storage first once a library
// thread had used a thread_local: the destructor then read heap links where
// its members had been.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr uint64_t kMark = 0x1122334455667788ull;

std::atomic<int> destroyed{0};
std::atomic<int> intact{0};

struct Marked {
    uint64_t mark = kMark;
    std::string text = std::string(64, 'x');
    ~Marked() {
        destroyed.fetch_add(1);
        if (mark == kMark && text == std::string(64, 'x')) intact.fetch_add(1);
    }
};

void touch() {
    thread_local Marked m;
    m.text[0] = 'x';
}

#ifdef _WIN32
DWORD WINAPI returns(void*) {
    touch();
    return 0;
}

DWORD WINAPI exits(void*) {
    touch();
    ExitThread(0);
}

void run_system_thread(LPTHREAD_START_ROUTINE routine) {
    const HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#endif

TEST(ThreadLocals, DestroyedWithTheirMembersIntactOnEveryKindOfThread) {
    const struct {
        const char* kind;
        void (*run)();
    } threads[] = {
        {"library thread", [] { std::thread(touch).join(); }},
#ifdef _WIN32
        {"CreateThread, returning", [] { run_system_thread(returns); }},
        {"CreateThread, ExitThread", [] { run_system_thread(exits); }},
        {"library thread again", [] { std::thread(touch).join(); }},
        {"CreateThread after it", [] { run_system_thread(returns); }},
#endif
    };
    for (const auto& t : threads) {
        destroyed = 0;
        intact = 0;
        t.run();
        EXPECT_EQ(destroyed.load(), 1) << t.kind;
        EXPECT_EQ(intact.load(), 1) << t.kind;
    }
}

}  // namespace
