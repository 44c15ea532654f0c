// The process-wide store of level-of-detail chains: per model file (at most
// four, newest first, within 512 MiB of chains) a chain built once in the
// background on the store's own thread, one build at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tarnwick/scene/lod.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct LodEntry {
    std::wstring path;                      // compared exactly
    std::shared_ptr<lod::Chain> chain;      // null until built
};

class LodStore {
public:
    ~LodStore();

    // The chain of the file, moving its entry to the front; null while it
    // builds, when it failed, or when a build of this request just started
    // (the live scene is copied without its textures and left as it was).
    // A request while another file builds is refused and not remembered.
    std::shared_ptr<lod::Chain> request_chain(std::wstring_view path, Scene& scene);
    std::shared_ptr<lod::Chain> find_chain(std::wstring_view path);
    size_t built_count();
    // Stops the build (its cancel check reads the flag), joins it and
    // forgets every entry; later requests start afresh. A host calls it
    // before its library is unloaded, outside the loader lock: a thread
    // joined inside DllMain cannot end.
    void shutdown();

    // The size trimming counts: 24 bytes a vertex and 12 a triangle over
    // the levels.
    static uint64_t chain_bytes(const lod::Chain& chain);

private:
    struct Build;
    static void build_thread(Build* build);
    void trim();

    std::mutex mutex_;
    std::deque<LodEntry> entries_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> building_{false};
    std::thread builder_;
};

LodStore& lod_store();

}  // namespace tarnwick::dopus
