/*
 * Keeps the layouts chosen for raw grids and octree nodes as text keyed by file path. A save
 * records the text in a process-wide cache first and then writes the store. A lookup asks the
 * cache before the store, so a choice holds for the rest of the run even when the store write
 * fails. The raw flag selects which of the two texts in a record the shared helpers work on.
 */
#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/viewer/layouts.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {
namespace {

constexpr std::wstring_view store_name = L"layouts.ini";

// The mutex guards the records. Each cached record carries one kind of text and leaves the other
// empty, so a file can have two records, one of each kind.
struct LayoutCache {
    std::mutex mutex;
    std::vector<LayoutRecord> records;
};

LayoutCache& layout_cache() {
    static LayoutCache cache;
    return cache;
}

bool save_layout(std::wstring_view file, bool raw, const std::string& text) {
    if (file.empty()) return false;
    try {
        const std::string path = narrow(file);
        const int64_t now = unix_seconds_now();
        {
            // The lock covers just this block and is released before the slower store write.
            LayoutCache& cache = layout_cache();
            std::lock_guard<std::mutex> lock(cache.mutex);
            // Removes only an earlier record of the same kind. Saving a node layout for a file
            // therefore leaves its raw layout in the cache.
            std::erase_if(cache.records, [&](const LayoutRecord& r) {
                return same_store_path(r.file, path) && !(raw ? r.layout : r.node).empty();
            });
            cache.records.push_back(raw ? LayoutRecord{path, text, {}, now} : LayoutRecord{path, {}, text, now});
        }
        return write_user_store(store_name, [&](const std::string& old) -> std::string {
            try {
                return layouts_text_with(old, path, raw, text, now);
            } catch (...) {
                return {};  // nothing is written to this copy
            }
        });
    } catch (...) {
        return false;
    }
}

// The text this run gave the file, else the store's; nullopt when neither.
std::optional<std::string> remembered_text(std::wstring_view file, bool raw) {
    try {
        const std::string path = narrow(file);
        {
            LayoutCache& cache = layout_cache();
            std::lock_guard<std::mutex> lock(cache.mutex);
            for (const LayoutRecord& r : cache.records)
                if (same_store_path(r.file, path) && !(raw ? r.layout : r.node).empty()) return raw ? r.layout : r.node;
        }
        const UserStoreText copies = read_user_store(store_name, store_read_cap);
        // An empty path is turned away before the comparison with store records.
        if (path.empty()) return std::nullopt;
        for (const LayoutRecord& r : merge_layout_texts(copies.roaming, copies.fallback))
            if (same_store_path(r.file, path)) {
                const std::string& text = raw ? r.layout : r.node;
                // The first store record for the path decides: if it lacks this kind of text, the
                // search ends without a result instead of going on to later records.
                if (text.empty()) return std::nullopt;
                return text;
            }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

bool save_raw_layout(std::wstring_view file, const RawGridLayout& layout) {
    return save_layout(file, true, format_raw_layout(layout));
}

bool save_octree_node_layout(std::wstring_view file, const OctreeNodeLayout& layout) {
    return save_layout(file, false, format_octree_node_layout(layout));
}

std::optional<RawGridLayout> remembered_raw_layout(std::wstring_view file) {
    const std::optional<std::string> text = remembered_text(file, true);
    return text ? parse_raw_layout(*text) : std::nullopt;
}

std::optional<OctreeNodeLayout> remembered_octree_node_layout(std::wstring_view file) {
    const std::optional<std::string> text = remembered_text(file, false);
    return text ? parse_octree_node_layout(*text) : std::nullopt;
}

}  // namespace tarnwick::dopus
