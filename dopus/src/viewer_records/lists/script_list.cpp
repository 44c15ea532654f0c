/*
 * Appends a path to the script list unless an entry has the same path_key; the path is stored as
 * given, and false means nothing was added.
 */
#include "tarnwick/viewer_records/lists/script_list.h"

#include <algorithm>

#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace tarnwick::dopus {

bool add_script_path(std::vector<std::wstring>& scripts, std::wstring path) {
    const std::wstring key = path_key(path);
    if (std::any_of(scripts.begin(), scripts.end(), [&](const std::wstring& p) { return path_key(p) == key; }))
        return false;
    scripts.push_back(std::move(path));
    return true;
}

}  // namespace tarnwick::dopus
