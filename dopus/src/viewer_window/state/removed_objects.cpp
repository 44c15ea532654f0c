/*
 * Adds the objects missing from the new scene to the removed list, then trims it from the front.
 */
#include "viewer_window/state/removed_objects.h"

#include <unordered_set>

namespace tarnwick::dopus {

void keep_removed_objects(std::vector<SceneObjectSource>& removed, const std::vector<SceneObjectSource>& before,
                          const std::vector<SceneObjectSource>& now) {
    // The keys once each: a composition of thousands of objects stays
    // linear.
    std::unordered_set<std::wstring> kept;
    for (const SceneObjectSource& o : now) kept.insert(object_identity(o));
    // Identities already in the list count as kept, so nothing is listed twice.
    for (const SceneObjectSource& o : removed) kept.insert(object_identity(o));
    for (const SceneObjectSource& o : before)
        if (kept.insert(object_identity(o)).second) removed.push_back(o);
    // New entries join at the back, so with 18 entries the first two go.
    if (removed.size() > kRemovedObjectLimit)
        removed.erase(removed.begin(), removed.begin() + ptrdiff_t(removed.size() - kRemovedObjectLimit));
}

}  // namespace tarnwick::dopus
