/*
 * Gives the test program two aids on Windows: a last-chance exception filter that reports a crash
 * and ends the process, and a background thread that reports what still runs after main has
 * returned. Each round of the watch has two phases. First the other threads are suspended, walked
 * into a fixed global table and resumed, one at a time; then the table is turned into text. Symbol
 * and module lookups wait for the second phase, when no thread is held. Only the watch thread
 * touches the table, so it has no lock.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "test_main.h"

namespace tw_test {
namespace {

// Runs on the thread that raised the exception. The stdout flush comes first so that the output of
// the running test stands before the crash line.
LONG WINAPI report_unhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const unsigned code = unsigned(record->ExceptionCode);
    std::fflush(stdout);
    std::fprintf(stderr, "test main: unhandled exception 0x%08X at 0x%016llX; the process ends with that code\n", code,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
    std::fflush(stderr);
    // Ending here rather than in the system's handler keeps the status
    // nonzero: under wine that path can start winedbg, which has been seen
    // to exit 0 after a crash.
    TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
    // Only satisfies the signature: ending the own process does not return.
    return EXCEPTION_EXECUTE_HANDLER;
}

// ---- the exit watch ----

constexpr int kMaxFrames = 48;
constexpr int kMaxThreads = 256;

// One thread as seen in one round. pc[0] is where the thread stood and the later entries are
// return addresses; only the first `frames` entries count.
struct ThreadStack {
    DWORD id = 0;
    uintptr_t start = 0;
    DWORD error = 0;  // why the thread could not be walked; 0 when it was
    int frames = 0;
    uintptr_t pc[kMaxFrames] = {};
};

// Filled while a thread is suspended, so nothing is allocated then: the
// thread may hold the heap's lock.
ThreadStack g_stacks[kMaxThreads];

// Plain WriteFile: the stdio locks may be held by the thread that hangs.
void say(const char* text, int length) {
    DWORD written = 0;
    if (length > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(length), &written, nullptr);
}

template <typename... Args>
void sayf(const char* format, Args... args) {
    char line[512];
    // snprintf returns the length the whole text needs, not what it wrote. A 600-character line
    // therefore gives 600 and is sent as the 511 characters that fit; a negative result sends
    // nothing.
    const int n = std::snprintf(line, sizeof line, format, args...);
    say(line, n < 0 ? 0 : n >= int(sizeof line) ? int(sizeof line) - 1 : n);
}

// Looked up by name at run time, so no import library for ntdll is needed. 0 means not known, and
// the report then leaves out the start line.
uintptr_t thread_start_address(HANDLE thread) {
    using Query = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    constexpr ULONG win32_start_address = 9;
    if (!query || query(thread, win32_start_address, &start, sizeof start, nullptr) != 0) return 0;
    return reinterpret_cast<uintptr_t>(start);
}

// Asks the system about the page instead of touching it, since a bad stack pointer read directly
// would crash the watch. Guard pages count as unreadable because a read would trip them.
bool readable(uint64_t address) {
    MEMORY_BASIC_INFORMATION m{};
    return VirtualQuery(reinterpret_cast<void*>(address), &m, sizeof m) && m.State == MEM_COMMIT &&
           !(m.Protect & (PAGE_NOACCESS | PAGE_GUARD));
}

// The return addresses from the thread's context, unwound through the
// modules' unwind tables; a function without one is taken as a leaf.
void walk(HANDLE thread, ThreadStack& out) {
    CONTEXT c{};
    c.ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(thread, &c)) {
        out.error = GetLastError();
        return;
    }
    // Ends at a zero instruction pointer, at 48 frames, or as soon as the stack pointer can't be
    // trusted to lead further.
    while (out.frames < kMaxFrames && c.Rip) {
        out.pc[out.frames++] = uintptr_t(c.Rip);
        DWORD64 base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(c.Rip, &base, nullptr);
        if (!function) {
            // A leaf has moved nothing on the stack, so its return address lies right at Rsp;
            // taking it and adding 8 does what its ret would do.
            if (!readable(c.Rsp)) break;
            c.Rip = *reinterpret_cast<const DWORD64*>(c.Rsp);
            c.Rsp += 8;
            continue;
        }
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        const DWORD64 before = c.Rsp;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, c.Rip, function, &c, &handler_data, &frame, nullptr);
        if (c.Rsp <= before && out.frames > 1) break;  // no progress: a broken chain
        if (!readable(c.Rsp)) break;
    }
}

// Fills g_stacks from the front and returns the number of entries used, at most 256. Threads are
// stopped one after another, so the stacks are not from a single moment.
int snapshot_threads() {
    const DWORD self = GetCurrentThreadId(), process = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && count < kMaxThreads;
         more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists the threads of the whole system. The calling thread is left out
        // because suspending itself would stop it for good.
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        ThreadStack& s = g_stacks[count++];
        // The table is reused each round, so old frames and errors are cleared first.
        s = ThreadStack{};
        s.id = entry.th32ThreadID;
        const HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, entry.th32ThreadID);
        if (!thread) {
            s.error = GetLastError();
            // The entry stays in the table with its id and error, so the report still names a
            // thread that could not be opened.
            continue;
        }
        s.start = thread_start_address(thread);
        if (SuspendThread(thread) == DWORD(-1)) {
            s.error = GetLastError();
        } else {
            walk(thread, s);
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return count;
}

// "module+0xOFFSET" by the allocation the address lies in; the name is read
// only after every thread runs again.
void say_address(const char* prefix, uintptr_t address) {
    MEMORY_BASIC_INFORMATION m{};
    // For a loaded module the allocation base is also its module handle. An address 0x1234 bytes
    // past that base prints as name+0x1234; an unknown address keeps the name "?" and its full
    // value as the offset.
    const uintptr_t base = VirtualQuery(reinterpret_cast<void*>(address), &m, sizeof m)
                               ? reinterpret_cast<uintptr_t>(m.AllocationBase)
                               : 0;
    char name[MAX_PATH] = "?";
    if (base) {
        const DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(base), name, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) std::snprintf(name, sizeof name, "%s", "(no module)");
    }
    const char* leaf = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') leaf = p + 1;
    sayf("%s0x%016llx %s+0x%llx\n", prefix, static_cast<unsigned long long>(address), leaf,
         static_cast<unsigned long long>(address - base));
}

// The argument is the period in seconds itself, carried in the pointer. With 5, round 3 reports 15
// s; time spent on the snapshots is not counted.
DWORD WINAPI exit_watch(void* argument) {
    const DWORD period_ms = DWORD(reinterpret_cast<uintptr_t>(argument)) * 1000;
    for (int round = 1;; ++round) {
        Sleep(period_ms);
        const int count = snapshot_threads();
        sayf("exit watch: the process still runs %lu s after main returned; %d other thread(s):\n",
             static_cast<unsigned long>(period_ms / 1000 * round), count);
        for (int i = 0; i < count; ++i) {
            const ThreadStack& s = g_stacks[i];
            sayf("exit watch: thread %lu%s\n", static_cast<unsigned long>(s.id),
                 s.id == GetCurrentThreadId() ? " (this watch)" : "");
            if (s.start) say_address("  start ", s.start);
            if (s.error) sayf("  not walked (GetLastError %lu)\n", static_cast<unsigned long>(s.error));
            for (int f = 0; f < s.frames; ++f) say_address("  ", s.pc[f]);
        }
    }
}

}  // namespace

// The filter holds for the whole process, so threads started by tests are covered too.
void install_crash_report() { SetUnhandledExceptionFilter(report_unhandled); }

void watch_exit() {
    const char* text = std::getenv("TW_EXIT_WATCH");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    // Unset or non-numeric text gives 0 and ends here. The upper limit also keeps the
    // milliseconds, at most 3,600,000, well within a DWORD.
    if (seconds < 1 || seconds > 3600) return;
    const HANDLE thread =
        CreateThread(nullptr, 0, exit_watch, reinterpret_cast<void*>(uintptr_t(seconds)), 0, nullptr);
    // Closing the handle does not stop the thread; it runs until the process ends.
    if (thread) CloseHandle(thread);
}

}  // namespace tw_test
