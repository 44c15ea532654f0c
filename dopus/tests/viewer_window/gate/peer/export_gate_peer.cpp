// Another process on the desktop driving a viewer window's export gate and
// forging its context-menu traffic.
//
// export_gate_peer WINDOW STEP... (the window handle in hexadecimal). Steps:
//   N            send gate command N            -> "gate-N <answer>"
//   post:N       post gate command N            -> "post-N <posted>"
//   menu         send 0x8F18 with a made-up wParam -> "menu <answer>"
//   command:K    send WM_COMMAND 0x7A00 + K     -> "command-K <answer>"
//   postcommand:K post WM_COMMAND 0x7A00 + K    -> "postcommand-K <posted>"
//   dead:HWND:N  send gate command N to another (destroyed) window -> "dead-N <answer>"
// Exits 0 when every send was answered or refused as expected (3 when a
// send to a live window timed out, 2 on a bad argument).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND parse_window(const char* text) { return reinterpret_cast<HWND>(uintptr_t(std::strtoull(text, nullptr, 16))); }

bool send(HWND window, UINT id, WPARAM wparam, LPARAM lparam, DWORD_PTR& answer) {
    answer = 0;
    return SendMessageTimeoutW(window, id, wparam, lparam, SMTO_ABORTIFHUNG, 10000, &answer) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HWND window = parse_window(argv[1]);
    if (!IsWindow(window)) return 2;
    const UINT gate = RegisterWindowMessageW(L"Tarnwick.ExportGate.121");
    if (gate == 0) return 2;
    int timed_out = 0;
    for (int i = 2; i < argc; ++i) {
        const char* step = argv[i];
        DWORD_PTR answer = 0;
        if (std::strncmp(step, "post:", 5) == 0) {
            const unsigned n = unsigned(std::strtoul(step + 5, nullptr, 10));
            std::printf("post-%u %d\n", n, PostMessageW(window, gate, n, 0) ? 1 : 0);
        } else if (std::strcmp(step, "menu") == 0) {
            if (!send(window, 0x8F18, WPARAM(0x7FFE0001), 0, answer)) ++timed_out;
            std::printf("menu %llu\n", static_cast<unsigned long long>(answer));
        } else if (std::strncmp(step, "command:", 8) == 0) {
            const unsigned k = unsigned(std::strtoul(step + 8, nullptr, 10));
            if (!send(window, WM_COMMAND, WPARAM(0x7A00 + k), 0, answer)) ++timed_out;
            std::printf("command-%u %llu\n", k, static_cast<unsigned long long>(answer));
        } else if (std::strncmp(step, "postcommand:", 12) == 0) {
            const unsigned k = unsigned(std::strtoul(step + 12, nullptr, 10));
            std::printf("postcommand-%u %d\n", k, PostMessageW(window, WM_COMMAND, WPARAM(0x7A00 + k), 0) ? 1 : 0);
        } else if (std::strncmp(step, "dead:", 5) == 0) {
            char* rest = nullptr;
            HWND dead = reinterpret_cast<HWND>(uintptr_t(std::strtoull(step + 5, &rest, 16)));
            const unsigned n = rest && *rest == ':' ? unsigned(std::strtoul(rest + 1, nullptr, 10)) : 0;
            // A window that is gone cannot answer: the send fails and reads 0.
            send(dead, gate, n, 0, answer);
            std::printf("dead-%u %llu\n", n, static_cast<unsigned long long>(answer));
        } else {
            const unsigned n = unsigned(std::strtoul(step, nullptr, 10));
            if (!send(window, gate, n, 0, answer)) {
                ++timed_out;
                std::printf("gate-%u timed-out\n", n);
                continue;
            }
            std::printf("gate-%u %llu\n", n, static_cast<unsigned long long>(answer));
        }
    }
    std::fflush(stdout);
    return timed_out ? 3 : 0;
}
