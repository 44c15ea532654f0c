#include "tarnwick/ui/resource_reader.h"

#include <memory>
#include <mutex>
#include <utility>

namespace tarnwick::ui {
namespace {

// A reader is replaced rarely (once at start-up) and called from the icon
// store's threads: callers take a shared copy under the lock and call it
// outside.
std::mutex reader_lock;
std::shared_ptr<const ResourceReader> installed;

}  // namespace

void set_resource_reader(ResourceReader reader) {
    auto fresh = reader ? std::make_shared<const ResourceReader>(std::move(reader)) : nullptr;
    std::shared_ptr<const ResourceReader> old;
    {
        std::lock_guard<std::mutex> hold(reader_lock);
        old = std::exchange(installed, std::move(fresh));
    }
}

bool has_resource_reader() {
    std::lock_guard<std::mutex> hold(reader_lock);
    return installed != nullptr;
}

std::vector<uint8_t> read_resource(std::string_view name, int32_t size) {
    std::shared_ptr<const ResourceReader> reader;
    {
        std::lock_guard<std::mutex> hold(reader_lock);
        reader = installed;
    }
    if (!reader) return {};
    return (*reader)(name, size);
}

}  // namespace tarnwick::ui
