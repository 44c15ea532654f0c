// The level-of-detail store: entries newest first, one background build at
// a time, trimmed to four files and 512 MiB of chains.
#include "tarnwick/viewer/lod_store.h"

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

struct LodStore::Build {
    LodStore* store = nullptr;
    std::shared_ptr<Scene> scene;
    std::wstring path;
};

LodStore& lod_store() {
    static LodStore store;
    return store;
}

LodStore::~LodStore() { shutdown(); }

uint64_t LodStore::chain_bytes(const lod::Chain& chain) {
    uint64_t bytes = 0;
    for (const lod::Level& level : chain.levels)
        bytes += 24 * uint64_t(level.scene.positions.size()) + 12 * uint64_t(level.scene.indices.size() / 3);
    return bytes;
}

// Called with the mutex held: the front entry always stays; behind it the
// entries from the fifth on, or from the one whose chain takes the running
// sum past 512 MiB, go.
void LodStore::trim() {
    uint64_t sum = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].chain) sum += chain_bytes(*entries_[i].chain);
        if (i >= 1 && (i + 1 > 4 || sum > 536'870'912ull)) {
            entries_.erase(entries_.begin() + std::ptrdiff_t(i), entries_.end());
            return;
        }
    }
}

std::shared_ptr<lod::Chain> LodStore::request_chain(std::wstring_view path, Scene& scene) {
    if (stopping_ || path.empty()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].path == path) {
            LodEntry entry = std::move(entries_[i]);
            entries_.erase(entries_.begin() + std::ptrdiff_t(i));
            entries_.push_front(std::move(entry));
            return entries_.front().chain;
        }
    if (building_) return nullptr;
    if (builder_.joinable()) builder_.join();
    entries_.push_front(LodEntry{std::wstring(path), nullptr});
    trim();
    building_ = true;
    lock.unlock();
    // The copy leaves the textures with the live scene.
    std::vector<SceneTexture> textures = std::move(scene.textures);
    scene.textures.clear();
    auto build = std::make_unique<Build>();
    build->store = this;
    try {
        build->scene = std::make_shared<Scene>(scene);
    } catch (...) {
        scene.textures = std::move(textures);
        building_ = false;
        throw;
    }
    scene.textures = std::move(textures);
    build->path = std::wstring(path);
    lock.lock();
    builder_ = std::thread(build_thread, build.release());
    return nullptr;
}

void LodStore::build_thread(Build* raw) {
    std::unique_ptr<Build> build(raw);
    LodStore& store = *build->store;
    try {
        auto chain = std::make_shared<lod::Chain>();
        lod::build_lod_chain(*chain, *build->scene,
                             [](void* user) { return static_cast<LodStore*>(user)->stopping_.load(); }, &store);
        build->scene.reset();
        std::lock_guard<std::mutex> lock(store.mutex_);
        for (LodEntry& entry : store.entries_)
            if (entry.path == build->path) {
                entry.chain = std::move(chain);
                break;
            }
        store.trim();
    } catch (...) {
        note_boundary_exception("lod_store worker", "graceful failure");
    }
    store.building_ = false;
}

std::shared_ptr<lod::Chain> LodStore::find_chain(std::wstring_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LodEntry& entry : entries_)
        if (entry.path == path) return entry.chain;
    return nullptr;
}

size_t LodStore::built_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const LodEntry& entry : entries_) n += entry.chain != nullptr;
    return n;
}

void LodStore::shutdown() {
    stopping_ = true;
    std::thread builder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        builder = std::move(builder_);
    }
    if (builder.joinable()) builder.join();
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    // A host that keeps the library loaded after all may ask again.
    stopping_ = false;
}

}  // namespace tarnwick::dopus
