/*
 * Reads and rewrites a small text of per-key budgets and turns a budget into a texture ceiling.
 * Lookup and rewriting both go through read_records, so a line it rejects is invisible to one and
 * dropped by the other.
 */
#include <algorithm>
#include <vector>

#include "tarnwick/stores/device_budget_text.h"

namespace tarnwick::dopus {
namespace {

// The key views the parsed text, so a record must not outlive it.
struct BudgetRecord {
    std::string_view key;
    uint64_t budget;
};

// The readable records in text order: "KEY=DIGITS", key not empty, value
// fitting 64 bits and not 0; a trailing CR is dropped.
std::vector<BudgetRecord> read_records(std::string_view text) {
    std::vector<BudgetRecord> out;
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // Without a line feed the rest is emptied, which ends the loop; npos + 1 would wrap to 0
        // and repeat the line.
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string_view::npos || eq == 0) continue;
        const std::string_view value = line.substr(eq + 1);
        if (value.empty()) continue;
        uint64_t n = 0;
        bool ok = true;
        for (char c : value) {
            // Tested before multiplying, so n never wraps: 18446744073709551615 passes, but a
            // final 6 fails.
            if (c < '0' || c > '9' || n > (UINT64_MAX - uint64_t(c - '0')) / 10) {
                ok = false;
                break;
            }
            n = n * 10 + uint64_t(c - '0');
        }
        if (ok && n != 0) out.push_back({line.substr(0, eq), n});
    }
    return out;
}

}  // namespace

uint64_t texture_ceiling_for(uint64_t budget) {
    if (budget == 0) return 268435456;
    // 520093696 / 6 is 86682282, raised to 134217728.
    return std::clamp<uint64_t>(budget / 6, 134217728, 2147483648);
}

uint64_t find_device_budget(std::string_view text, std::string_view key) {
    // The first match decides, even when its budget is out of range.
    for (const BudgetRecord& r : read_records(text))
        if (r.key == key)
            return r.budget >= smallest_remembered_budget && r.budget <= largest_remembered_budget ? r.budget : 0;
    return 0;
}

std::string device_budget_text(std::string_view old_text, std::string_view key, uint64_t budget) {
    std::string out = std::string(key) + "=" + std::to_string(budget) + "\n";
    // Starts at 1 for the new record, leaving room for seven old ones.
    size_t kept = 1;
    for (const BudgetRecord& r : read_records(old_text)) {
        if (kept >= device_budget_records) break;
        if (r.key == key) continue;
        out += std::string(r.key) + "=" + std::to_string(r.budget) + "\n";
        ++kept;
    }
    return out;
}

}  // namespace tarnwick::dopus
