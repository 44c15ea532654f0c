// Compiled into every Windows program and library linked with the core (an
// interface source: a constructor alone in the static library would never
// be linked in).
//
// With mingw-w64's runtime, a thread_local lives in emulated thread storage
// that the threads library frees through one thread-exit key, while the C++
// runtime runs the thread_locals' destructors through another; the keys'
// destructors run in the order the keys were made. The storage key is made
// on the first thread_local access, the destructor key on the first
// thread_local with a destructor, so storage usually came first: a thread
// made by CreateThread or the system pool (every detached job's) then freed
// its thread_locals before destroying them, and the destructors ran on freed
// memory whose first bytes the heap had reused (a vector freed a heap link,
// a string read an unmapped page). A fault there is swallowed by the loader
// with the threads library's key lock still held, and the process hung in
// its exit.
//
// Registering one thread-exit destructor before any constructor that could
// touch a thread_local makes the destructor key first, so every thread
// destroys its thread_locals while their storage is still there.
//
// The runtime holds the module a registered destructor lives in loaded
// until the registering thread ends: a destructor of this library's own
// would keep a library from being unloaded for as long as the thread that
// loaded it runs. The destructor registered is therefore the system's
// LocalFree, given a null pointer (which it ignores), from a module that is
// never unloaded.
#include <windows.h>

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso_handle);

namespace {

__attribute__((constructor(101))) void make_the_destructor_key_first() {
    // LocalFree takes one pointer and returns one, which the runtime drops:
    // on x64 the same call as a destructor's.
    __cxa_thread_atexit(reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(&LocalFree)), nullptr, nullptr);
}

}  // namespace
