/*
 * Holds the process-wide counters behind the shared arrays and the copy and move operations of
 * SceneTexture. The texture's plain fields go through one helper, while `kept` is handled apart
 * under the source's mutex. The mutex itself is never copied or moved.
 */
#include "tarnwick/scene/scene.h"

#include <atomic>
#include <utility>

namespace tarnwick {

uint64_t& shared_vec_copied_bytes() {
    // One counter per thread, so no locking is needed, but a thread sees only its own total.
    thread_local uint64_t copied = 0;
    return copied;
}

uint64_t next_cow_array_identity() {
    static std::atomic<uint64_t> next{1};
    // Relaxed order is enough because callers need distinct numbers, not an ordering of other
    // memory.
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Every member but the mutex; `kept` is read under the source's mutex.
template <typename From>
void copy_texture_fields(SceneTexture& to, From&& from) {
    // Forwarding `from` repeatedly is fine: each use takes a different member. These fields are
    // read without the lock, so nobody may be writing them meanwhile.
    to.source = std::forward<From>(from).source;
    to.name = std::forward<From>(from).name;
    to.flags = from.flags;
    to.texels = std::forward<From>(from).texels;
    to.decoded_width = from.decoded_width;
    to.decoded_height = from.decoded_height;
    to.source_width = from.source_width;
    to.source_height = from.source_height;
    to.channels = from.channels;
    to.two_channel = from.two_channel;
    to.generation = from.generation;
    to.path = std::forward<From>(from).path;
    to.declared_size = from.declared_size;
    to.source_time = from.source_time;
    to.reserved = from.reserved;
}

}  // namespace

SceneTexture::SceneTexture(const SceneTexture& other) {
    copy_texture_fields(*this, other);
    std::lock_guard<std::mutex> lock(other.mutex);
    kept = other.kept;
}

SceneTexture::SceneTexture(SceneTexture&& other) noexcept {
    copy_texture_fields(*this, std::move(other));
    std::lock_guard<std::mutex> lock(other.mutex);
    kept = std::move(other.kept);
}

SceneTexture& SceneTexture::operator=(const SceneTexture& other) {
    if (this == &other) return *this;
    copy_texture_fields(*this, other);
    // The pointer passes through a local so that the two mutexes are never held together;
    // otherwise a = b and b = a on two threads could deadlock.
    std::shared_ptr<KeptTexels> k;
    {
        std::lock_guard<std::mutex> lock(other.mutex);
        k = other.kept;
    }
    std::lock_guard<std::mutex> lock(mutex);
    kept = std::move(k);
    return *this;
}

SceneTexture& SceneTexture::operator=(SceneTexture&& other) noexcept {
    if (this == &other) return *this;
    copy_texture_fields(*this, std::move(other));
    std::shared_ptr<KeptTexels> k;
    {
        std::lock_guard<std::mutex> lock(other.mutex);
        k = std::move(other.kept);
    }
    std::lock_guard<std::mutex> lock(mutex);
    kept = std::move(k);
    return *this;
}

}  // namespace tarnwick
