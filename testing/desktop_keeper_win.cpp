// Holds the wine desktop of a test run open until it is ended.
//
// Wine starts the desktop process (explorer.exe /desktop) for the first
// program that needs a desktop, hands it that program's standard error, and
// ends it about 3 s after the last program left. When a test program is the
// one that starts it, the test's output pipe stays open for as long as
// other programs keep the desktop busy, and the harness waiting for that
// pipe's end reports a timeout after the test has passed. Started first
// with its output elsewhere, this program becomes the desktop's first user
// and stays one, so the desktop is started once and never for a test.
#include <windows.h>

int main() {
    // Joins this process to the desktop (and starts the desktop process).
    if (!GetDesktopWindow()) return 1;
    // A window-less wait: no broadcast message ever waits for this process.
    for (;;) Sleep(INFINITE);
}
