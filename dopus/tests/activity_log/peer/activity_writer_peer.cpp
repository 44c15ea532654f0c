// The serving viewer's side of the activity tests, in a process of its own.
//   activity_writer_peer push NAME COUNT DELAY_MS HOLD_MS
//     makes the ring of control pipe NAME, pushes entries 1..COUNT (see
//     activity_entries.h) DELAY_MS apart, keeps the ring HOLD_MS, exits 0.
//     NAME "endpoint:E" is the control pipe of the serving viewer E of this
//     session (what tarnwick_view --watch --serve-name E watches).
//   activity_writer_peer reserve NAME HOLD_MS
//     makes a section of the ring's full size under its name whose pages are
//     reserved and never committed, and keeps it HOLD_MS.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "activity_entries.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/control_channel.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring mode = argv[1];
    std::string name;
    for (const wchar_t* c = argv[2]; *c; ++c) name += char(*c);
    if (name.rfind("endpoint:", 0) == 0) name = tarnwick::platform::control_pipe_name(name.substr(9));
    if (mode == L"push" && argc == 6) {
        const uint64_t count = std::wcstoull(argv[3], nullptr, 10);
        const DWORD delay = DWORD(std::wcstoul(argv[4], nullptr, 10));
        const DWORD hold = DWORD(std::wcstoul(argv[5], nullptr, 10));
        auto ring = tarnwick::platform::ActivityRing::create(name);
        if (!ring) return 3;
        for (uint64_t n = 1; n <= count; ++n) {
            if (ring->push(activity_peer::entry(n)) != n) return 4;
            if (delay) Sleep(delay);
        }
        Sleep(hold);
        return 0;
    }
    if (mode == L"reserve" && argc == 4) {
        const std::wstring section = tarnwick::platform::activity_ring_name(name);
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                            DWORD(tarnwick::platform::ACTIVITY_RING_BYTES), section.c_str());
        if (!mapping) return 3;
        Sleep(DWORD(std::wcstoul(argv[3], nullptr, 10)));
        CloseHandle(mapping);
        return 0;
    }
    return 2;
}
