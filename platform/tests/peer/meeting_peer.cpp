// A second process for the presence and activity-ring tests: it plays a role,
// races for a claim, squats an object under a hostile descriptor, or reads an
// activity ring while the test pushes. Each run is tied to the test's run by
// a tag: the test's start, step and done objects are "Local\tw-meet-<tag>-...".
//
//   meeting_peer agent ROLE exit|ignore|nosignal TAG
//   meeting_peer claim ROLE TAG          exit code 1 claimed, 0 not, 2 no handle
//   meeting_peer squat-claim ROLE TAG    a claim mutex nobody may open
//   meeting_peer squat-presence ROLE TAG a presence mutex nobody may open
//   meeting_peer squat-ring NAME TAG     a 4 KiB section under the ring's name
//   meeting_peer read-ring NAME COUNT TAG
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "meeting_peer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/presence.h"

namespace {

namespace tp = tarnwick::platform;
using namespace meeting_peer;

using tarnwick::narrow;

// Object names of this run; the test made them first.
struct Steps {
    HANDLE start;
    HANDLE step;
    HANDLE done;
    explicit Steps(const std::wstring& tag)
        : start(OpenEventW(SYNCHRONIZE, FALSE, start_name(tag).c_str())),
          step(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, step_name(tag).c_str())),
          done(OpenEventW(SYNCHRONIZE, FALSE, done_name(tag).c_str())) {}
    void tell() const { ReleaseSemaphore(step, 1, nullptr); }
    void wait_start() const { WaitForSingleObject(start, 10000); }
    void wait_done() const { WaitForSingleObject(done, 20000); }
};

// An object under an empty DACL: it exists, but nobody may open it.
SECURITY_ATTRIBUTES* hostile() {
    static SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!attributes.lpSecurityDescriptor)
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1,
                                                             &attributes.lpSecurityDescriptor, nullptr);
    return &attributes;
}

int agent(int role, const std::wstring& mode, const Steps& steps) {
    tarnwick::MutexHandle presence = tp::publish_presence(role);
    tarnwick::EventHandle stop;
    if (mode != L"nosignal") stop = tp::create_stop_signal(role);
    if (!presence || (mode != L"nosignal" && !stop)) return 9;
    steps.tell();
    if (mode == L"exit") return WaitForSingleObject(stop.get(), 20000) == WAIT_OBJECT_0 ? 0 : 8;
    steps.wait_done();
    return 0;
}

int claim(int role, const Steps& steps) {
    steps.wait_start();
    tp::RoleClaim claim = tp::claim_role(role);
    steps.tell();
    steps.wait_done();
    return claim.claimed ? 1 : claim.handle ? 0 : 2;
}

int squat(HANDLE object, const Steps& steps) {
    if (!object) return 9;
    steps.tell();
    steps.wait_done();
    CloseHandle(object);
    return 0;
}

// Reads entries as the activity window does until entry `count` has been
// seen; every entry read must be whole: the texts and the picture carry its
// number.
int read_ring(const std::string& name, uint64_t count) {
    std::unique_ptr<tp::ActivityRing> ring;
    for (int i = 0; i < 1000 && !ring; ++i) {
        ring = tp::ActivityRing::open(name);
        if (!ring) Sleep(10);
    }
    if (!ring) return EXIT_NO_RING;
    uint64_t next = 1;
    uint64_t read = 0;
    const uint64_t started = GetTickCount64();
    while (next <= count) {
        if (GetTickCount64() - started > 60000) return EXIT_TIMEOUT;
        const uint64_t head = ring->head();
        if (head >= next + tp::ACTIVITY_SLOTS) next = head - (tp::ACTIVITY_SLOTS - 1);
        for (; next <= head; ++next) {
            tp::ActivityEntry entry;
            if (!ring->read(next, entry)) continue;
            if (!entry_is_whole(entry, next)) return EXIT_TORN;
            ++read;
        }
        if (next <= count) WaitForSingleObject(ring->ready_event(), 1);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(read));
    return read > 0 ? 0 : EXIT_NOTHING_READ;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 4) return 2;
    const std::wstring verb = argv[1];
    const std::wstring tag = argv[argc - 1];
    const Steps steps(tag);
    if (!steps.step || !steps.done) return 3;
    const int role = _wtoi(argv[2]);
    if (verb == L"agent" && argc == 5) return agent(role, argv[3], steps);
    if (verb == L"claim") return claim(role, steps);
    if (verb == L"squat-claim") return squat(CreateMutexW(hostile(), FALSE, tp::claim_name(role).c_str()), steps);
    if (verb == L"squat-presence")
        return squat(CreateMutexW(hostile(), FALSE, tp::presence_name(role).c_str()), steps);
    if (verb == L"squat-ring")
        return squat(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        tp::activity_ring_name(narrow(argv[2])).c_str()),
                     steps);
    if (verb == L"read-ring" && argc == 5) return read_ring(narrow(argv[2]), _wtoi64(argv[3]));
    return 2;
}
