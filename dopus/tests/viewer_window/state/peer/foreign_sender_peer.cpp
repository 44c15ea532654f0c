// Another process on the same desktop: it posts and sends a viewer window's
// ids with lParam values of its own making, as any program at the same
// integrity level can. Its pointers mean nothing in the window's process.
//
// foreign_sender_peer WINDOW (the window handle in hexadecimal). Prints one
// line per request, "<what> <answer>", and exits with 0 when every send was
// answered (a send that timed out exits with 3; a bad argument with 2).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HWND window = reinterpret_cast<HWND>(uintptr_t(std::strtoull(argv[1], nullptr, 16)));
    if (!IsWindow(window)) return 2;
    // Addresses from nowhere: the null page, an odd one, one outside the
    // address space and the top of user space.
    const LPARAM made_up[] = {LPARAM(0x10), LPARAM(0x7FFE0001), LPARAM(uintptr_t(0xFFFF800000000000ull)),
                              LPARAM(uintptr_t(0x00007FFFFFFE0000ull))};
    // Records the window would free or fill if it believed them.
    for (const LPARAM lparam : made_up) {
        for (const UINT id : {0x1471u, 0x1477u, 0x147Eu, 0x1460u, 0x14FAu}) PostMessageW(window, id, 0, lparam);
        // The inspection ids that would write a file, add a path to the
        // scene or switch the shell-open stub on.
        for (const UINT id : {0x1403u, 0x1408u, 0x1409u, 0x140Au, 0x1440u}) PostMessageW(window, id, 1, lparam);
    }
    // The record-less commands, posted without any lParam at all.
    for (const UINT id : {0x1440u, 0x1402u, 0x1404u, 0x1405u, 0x140Cu, 0x140Eu, 0x1446u}) PostMessageW(window, id, 1, 0);
    int timed_out = 0;
    const struct {
        const char* what;
        UINT id;
    } sends[] = {{"load", 0x8F02}, {"start-control", 0x1470}, {"start-journal", 0x147C}, {"state-query", 0x1400},
                 {"control-call", 0x1471}, {"describe", 0x8F06}, {"size", 0x8F14}, {"original-size", 0x8F1A},
                 {"key", 0x8F1E}, {"frame-dump", 0x1403}, {"add-path", 0x1408}, {"window-dump", 0x1409},
                 {"shell-stub", 0x1440}, {"control-value", 0x1444}, {"control-list", 0x1441},
                 {"frame-log", 0x1401}, {"control-location", 0x1406}, {"digest", 0x1442},
                 {"scene-tree-row", 0x1407}};
    for (const auto& send : sends) {
        for (const LPARAM lparam : made_up) {
            DWORD_PTR answer = 0;
            // wParam 1: the shell-open stub's "on".
            if (!SendMessageTimeoutW(window, send.id, send.id == 0x1440 ? 1 : 0, lparam, SMTO_ABORTIFHUNG, 10000, &answer)) {
                ++timed_out;
                std::printf("%s timed-out\n", send.what);
                continue;
            }
            std::printf("%s %llu\n", send.what, static_cast<unsigned long long>(answer));
        }
    }
    // The record-less commands with no lParam: the shell-open stub on, the
    // frame log cleared, the panel's lists flushed, a menu command looked
    // up, the lights switched, scenario lights placed.
    for (const UINT id : {0x1440u, 0x1402u, 0x1404u, 0x1405u, 0x140Cu, 0x140Eu, 0x1446u}) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, id, 1, 0, SMTO_ABORTIFHUNG, 10000, &answer)) {
            ++timed_out;
            std::printf("command-%x timed-out\n", id);
            continue;
        }
        std::printf("command-%x %llu\n", id, static_cast<unsigned long long>(answer));
    }
    // Commands whose lParam is a value, not a record: the walk's jump, a
    // light brightness, the rig group; posted and sent.
    for (const UINT id : {0x1446u, 0x140Cu, 0x140Fu}) {
        PostMessageW(window, id, 1, 50);
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, id, 1, 50, SMTO_ABORTIFHUNG, 10000, &answer)) {
            ++timed_out;
            std::printf("valued-%x timed-out\n", id);
            continue;
        }
        std::printf("valued-%x %llu\n", id, static_cast<unsigned long long>(answer));
    }
    // The ids that write through wParam.
    for (const UINT id : {0x8F14u, 0x8F18u}) {
        for (const LPARAM wparam : made_up) {
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutW(window, id, WPARAM(wparam), 0, SMTO_ABORTIFHUNG, 10000, &answer)) {
                ++timed_out;
                std::printf("wparam-%x timed-out\n", id);
                continue;
            }
            std::printf("wparam-%x %llu\n", id, static_cast<unsigned long long>(answer));
        }
    }
    std::fflush(stdout);
    return timed_out ? 3 : 0;
}
