/*
 * Keeps a table from connection number to the folders that connection has open. Opening a run or a
 * group passes the name through one name check, one containment and length check, and one creation
 * step, and the table changes only after the folder exists, so a refused call leaves the earlier
 * state as it was. A run must be open before a group can be, and a group must be closed before the
 * next one opens. File writes then ask for the innermost open folder.
 */
#include "agent_bundle.h"

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>

#include "agent_files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::app {

namespace {

using wire::DoneStatus;

// An entry in the table means a run is open; an empty group_folder means no group is open inside
// it.
struct BundleState {
    std::wstring run_folder;
    std::wstring group_folder;
};

// Read and changed only under the agent's handler lock.
std::map<uint64_t, BundleState>& bundle_table() {
    static std::map<uint64_t, BundleState> table;
    return table;
}

// The limit counts the bytes of the name as sent, before widening. `what` only words the log line.
std::optional<std::wstring> usable_folder_name(std::string_view name, const char* what) {
    if (wire::is_plain_name(name) && name.size() <= BUNDLE_NAME_BYTES) return widen(name);
    TW_WARN("agent: {} was given a folder name that is not a plain name; refusing", what);
    return std::nullopt;
}

// True when `child` lies inside `parent` by its path elements, with at
// least one element more.
bool lies_inside(const std::wstring& parent, const std::wstring& child) {
    std::error_code error;
    const auto p = std::filesystem::absolute(parent, error).lexically_normal();
    const auto c = std::filesystem::absolute(child, error).lexically_normal();
    auto pi = p.begin(), ci = c.begin();
    for (; pi != p.end(); ++pi, ++ci) {
        if (pi->empty()) continue;  // a trailing separator
        if (ci == c.end() || *pi != *ci) return false;
    }
    return ci != c.end() && !ci->empty();
}

// Gives the path of the folder really made, which may carry a number after the name, so callers
// must keep the result and not rebuild it from parent and name. Empty means refused.
std::wstring child_folder(const std::wstring& parent, const std::wstring& name, size_t reserve) {
    const std::wstring candidate =
        parent.empty() || parent.back() == L'\\' || parent.back() == L'/' ? parent + name : parent + L"\\" + name;
    if (!lies_inside(parent, candidate)) {
        TW_WARN("agent: the folder {} would not be inside its parent; refusing", narrow(candidate));
        return {};
    }
    // With a ceiling of 260, a run folder (reserve 151) may be 109 characters long and a group
    // folder (reserve 102) 158. Those 158 are just 109, a separator and a 48 character name.
    if (reserve + candidate.size() > BUNDLE_PATH_CEILING) {
        TW_WARN("agent: a file inside {} could exceed the {} character path ceiling; refusing the run rather than "
                "failing partway through it",
                narrow(candidate), BUNDLE_PATH_CEILING);
        return {};
    }
    const size_t cut = candidate.find_last_of(L"\\/");
    return create_unique_folder(candidate.substr(0, cut), candidate.substr(cut + 1));
}

}  // namespace

DoneStatus open_run(uint64_t connection, const std::wstring& base, std::string_view name) {
    auto& table = bundle_table();
    // Tested before anything is created, so a second request leaves no stray folder and the first
    // run keeps its entry.
    if (table.count(connection)) {
        TW_WARN("agent: this connection already has a run folder open; refusing a second");
        return DoneStatus::BadRequest;
    }
    const auto usable = usable_folder_name(name, "a run folder");
    if (!usable) return DoneStatus::DestinationRefused;
    const std::wstring folder = child_folder(base, *usable, RUN_FOLDER_RESERVE);
    if (folder.empty()) return DoneStatus::DestinationRefused;
    table[connection] = BundleState{folder, {}};
    TW_INFO("agent: a run is writing into {}", narrow(folder));
    return DoneStatus::Ok;
}

DoneStatus open_group(uint64_t connection, std::string_view name) {
    auto& table = bundle_table();
    const auto it = table.find(connection);
    if (it == table.end()) {
        TW_WARN("agent: a group was asked for with no run folder open; refusing");
        return DoneStatus::BadRequest;
    }
    // Groups are one level deep: the entry has room for a single group folder, and a second would
    // overwrite the first.
    if (!it->second.group_folder.empty()) {
        TW_WARN("agent: a group is already open in this run; refusing to nest a second");
        return DoneStatus::BadRequest;
    }
    const auto usable = usable_folder_name(name, "a group folder");
    if (!usable) return DoneStatus::DestinationRefused;
    const std::wstring folder = child_folder(it->second.run_folder, *usable, GROUP_FOLDER_RESERVE);
    if (folder.empty()) return DoneStatus::DestinationRefused;
    it->second.group_folder = folder;
    return DoneStatus::Ok;
}

DoneStatus close_group(uint64_t connection) {
    auto& table = bundle_table();
    const auto it = table.find(connection);
    if (it == table.end() || it->second.group_folder.empty()) {
        TW_WARN("agent: no group is open on this connection; refusing to close one");
        return DoneStatus::BadRequest;
    }
    // The run stays open, so later files land in the run folder again until another group is
    // opened.
    it->second.group_folder.clear();
    return DoneStatus::Ok;
}

DoneStatus close_bundle(uint64_t connection) {
    // Erasing a connection that has no entry does nothing, so closing twice is harmless and still
    // Ok. Afterwards the connection may open a new run.
    bundle_table().erase(connection);
    return DoneStatus::Ok;
}

std::wstring bundle_current_folder(uint64_t connection) {
    const auto& table = bundle_table();
    const auto it = table.find(connection);
    // The empty result is how agent_write learns that no bundle is open and that it must find an
    // export folder itself.
    if (it == table.end()) return {};
    return it->second.group_folder.empty() ? it->second.run_folder : it->second.group_folder;
}

}  // namespace tarnwick::app
