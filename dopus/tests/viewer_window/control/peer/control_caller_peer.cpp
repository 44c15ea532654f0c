// A control client in a process of its own: it connects to a serving
// viewer's pipe, sends one read and prints the answer's status and body,
// "answered <status> <body>", or "no answer" when the call failed.
//
// control_caller_peer WINDOW PIPE TEXT (WINDOW is the window handle in
// hexadecimal, unused; TEXT "status" sends a status poll, anything else a
// get). Exits 0 after an answer, 1 without one, 2 for bad arguments.
#include <cstdio>
#include <string>

#include "tarnwick/platform/control_channel.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    tarnwick::platform::ControlClient client;
    if (!client.connect(argv[2], 10000)) {
        std::printf("no connection\n");
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    const std::string text = argv[3];
    const tarnwick::platform::ControlResult r = text == "status" ? client.status() : client.get(text, 0, 0);
    if (!r.ok) {
        std::printf("no answer\n");
        return 1;
    }
    std::printf("answered %u %s\n", unsigned(r.answer.status),
                std::string(r.answer.body.begin(), r.answer.body.end()).c_str());
    return 0;
}
