#include "tarnwick/viewer/jobs/records_in_flight.h"

#include "tarnwick/viewer/window.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace tarnwick::dopus {
namespace {

using Key = std::pair<UINT, uintptr_t>;

struct Table {
    std::mutex lock;
    // key -> how many times it is in flight
    std::map<Key, uint32_t> keys;
};

Table& table() {
    // Never destroyed: jobs may still post while the process's statics go.
    static Table* t = new Table;
    return *t;
}

bool add(UINT message, uintptr_t pointer) {
    if (!pointer) return false;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    try {
        ++t.keys[Key{message, pointer}];
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool remove(UINT message, uintptr_t pointer) {
    if (!pointer) return false;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.keys.find(Key{message, pointer});
    if (it == t.keys.end()) return false;
    if (--it->second == 0) t.keys.erase(it);
    return true;
}

bool has(UINT message, uintptr_t pointer) {
    if (!pointer) return false;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.keys.find(Key{message, pointer}) != t.keys.end();
}

}  // namespace

bool register_record_in_flight(UINT message, const void* record) {
    return add(message, reinterpret_cast<uintptr_t>(record));
}

bool withdraw_record_in_flight(UINT message, const void* record) {
    return remove(message, reinterpret_cast<uintptr_t>(record));
}

bool take_record_in_flight(UINT message, LPARAM lparam) { return remove(message, uintptr_t(lparam)); }

bool request_in_call(UINT message, LPARAM lparam) { return has(message, uintptr_t(lparam)); }

namespace {
// A command's key: the window in place of a record, the id tagged so that
// it never meets a record's key (window ids are below 0x10000).
constexpr UINT kCommandTag = 0x80000000u;
}  // namespace

bool command_in_call(UINT message, HWND window) {
    return has(message | kCommandTag, reinterpret_cast<uintptr_t>(window));
}

LRESULT send_viewer_command(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(window);
    if (!add(message | kCommandTag, key)) return 0;
    const LRESULT result = SendMessageW(window, message, wparam, lparam);
    remove(message | kCommandTag, key);
    return result;
}

LRESULT send_viewer_request(HWND window, UINT message, WPARAM wparam, void* record) {
    if (record && !add(message, reinterpret_cast<uintptr_t>(record))) return 0;
    const LRESULT result = SendMessageW(window, message, wparam, reinterpret_cast<LPARAM>(record));
    if (record) remove(message, reinterpret_cast<uintptr_t>(record));
    return result;
}

size_t records_in_flight_count() {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    size_t n = 0;
    for (const auto& [key, count] : t.keys) n += count;
    return n;
}

size_t records_in_flight_count(UINT message) {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    size_t n = 0;
    for (auto it = t.keys.lower_bound(Key{message, 0}); it != t.keys.end() && it->first.first == message; ++it)
        n += it->second;
    return n;
}

}  // namespace tarnwick::dopus
