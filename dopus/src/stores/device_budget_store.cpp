/*
 * Remembers the video memory budget for a machine and its display devices, so that a later run can
 * offer it while no budget is known yet. The one-time setup builds the key, registers a listener
 * and then consults the store. Budgets reported to the listener are written when they differ from
 * the remembered value. While a budget override is set, the store is neither read nor written
 * here.
 */
#include "tarnwick/viewer/device_budget_store.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "tarnwick/base/log.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {

using platform::vram_budget_override;

namespace {

constexpr std::wstring_view store_name = L"device_budget.ini";

std::string machine_key;
// The budget last written or settled on at load, 0 when there is none. A report of the same value
// skips the store write.
std::atomic<uint64_t> remembered{0};
std::mutex store_mutex;

bool write_record(const std::string& key, uint64_t budget) {
    if (budget == 0 || key.empty() || vram_budget_override() != 0) return false;
    try {
        std::lock_guard<std::mutex> lock(store_mutex);
        const bool ok = write_user_store(
            store_name, [&](const std::string& old) { return device_budget_text(old, key, budget); });
        if (!ok) TW_WARN("vram: the device budget could not be remembered in {}", "device_budget.ini");
        return ok;
    } catch (...) {
        return false;
    }
}

void remember_device_budget(uint64_t budget) {
    // The value is updated only after a successful write, so a failed write is tried again on the
    // next report, even of the same budget.
    if (budget != remembered.load() && write_record(machine_key, budget)) remembered.store(budget);
}

void load_remembered_budget(const std::string& key) {
    const UserStoreText copies = read_user_store(store_name, 4194304);
    uint64_t stored = find_device_budget(copies.roaming, key);
    // The fallback copy counts only when the roaming copy has no budget for this key.
    if (stored == 0) stored = find_device_budget(copies.fallback, key);
    const uint64_t current = device_vram_budget();
    // A budget that is already known outranks the stored one: with 8 GiB known and 6 GiB stored, 8
    // GiB is written and nothing is offered.
    if (current != 0) {
        if (current != stored) write_record(key, current);
        remembered.store(current);
        return;
    }
    remembered.store(stored);
    if (stored == 0) {
        TW_INFO("vram: no budget remembered for this machine and card; the first decode keeps the {} byte ceiling",
                268435456);
    } else if (offer_device_vram_budget(stored)) {
        TW_INFO("vram: remembered budget {} bytes for this machine and card -> viewer texture ceiling {} bytes",
                stored, texture_ceiling_for(stored));
    }
}

void init_device_budget() {
    record_host_memory();
    // Set before the listener is registered, because the listener writes under this key and
    // write_record refuses an empty one.
    machine_key = device_budget_key();
    set_vram_budget_listener(remember_device_budget);
    if (vram_budget_override() == 0) load_remembered_budget(machine_key);
}

}  // namespace

std::string device_budget_key() {
    wchar_t name[16] = {};
    DWORD length = 16;
    std::string key = GetComputerNameW(name, &length) ? narrow(std::wstring_view(name, length)) : std::string();
    // The sorted set drops repeated ids and makes the key independent of the enumeration order:
    // machine `PC` with ids B, A, B gives `PC|A|B`.
    std::set<std::string> ids;
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICEW device{};
        // EnumDisplayDevicesW needs the structure size filled in before each call.
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, i, &device, 0)) break;
        std::string id = narrow(std::wstring_view(device.DeviceID));
        if (!id.empty()) ids.insert(std::move(id));
    }
    for (const std::string& id : ids) key += "|" + id;
    return key;
}

void load_device_budget_once() {
    static std::once_flag once;
    std::call_once(once, init_device_budget);
}

}  // namespace tarnwick::dopus
