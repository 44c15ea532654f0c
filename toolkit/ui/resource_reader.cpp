#include "tarnwick/ui/resource_reader.h"

#include <memory>
#include <mutex>
#include <utility>

namespace tarnwick::ui {
namespace {

// A reader is replaced rarely (once at start-up) and called from the icon
// store's threads: callers take a shared copy under the lock and call it
// outside. The slot is never destroyed: a detached icon job may still be
// reading while the process exits and runs the static destructors.
struct Slot {
    std::mutex lock;
    std::shared_ptr<const ResourceReader> reader;
};

Slot& slot() {
    static Slot* const kept = new Slot;
    return *kept;
}

}  // namespace

void set_resource_reader(ResourceReader reader) {
    auto fresh = reader ? std::make_shared<const ResourceReader>(std::move(reader)) : nullptr;
    std::shared_ptr<const ResourceReader> old;
    {
        Slot& s = slot();
        std::lock_guard<std::mutex> hold(s.lock);
        old = std::exchange(s.reader, std::move(fresh));
    }
}

bool has_resource_reader() {
    Slot& s = slot();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.reader != nullptr;
}

std::vector<uint8_t> read_resource(std::string_view name, int32_t size) {
    std::shared_ptr<const ResourceReader> reader;
    {
        Slot& s = slot();
        std::lock_guard<std::mutex> hold(s.lock);
        reader = s.reader;
    }
    if (!reader) return {};
    return (*reader)(name, size);
}

}  // namespace tarnwick::ui
