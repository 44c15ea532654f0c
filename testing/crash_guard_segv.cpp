// Dies of an access violation; the crash guard test checks that this is
// never seen as success.
#include <cstdio>

int main() {
    volatile int* volatile target = nullptr;
    std::puts("about to crash");
    std::fflush(stdout);
    *target = 42;
    return 0;
}
