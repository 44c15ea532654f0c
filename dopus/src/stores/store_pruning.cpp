/*
 * Removes records by id from the copies of a user store file. Both entry points run the store's
 * remover over the roaming and LocalLow copies through rewrite_copies; prune_user_store then asks
 * the export agent to remove the ids when a copy could not be written, while prune_user_store_here
 * just reports the failure. The removers and the pipe name are shared between threads under
 * g_lock, and are copied out so that the lock is not held during file or pipe work. The preset and
 * scene removers must be set before those stores can be pruned.
 */
#include "tarnwick/viewer/store_pruning.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/platform/agent_channel.h"
#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {
namespace {

std::mutex g_lock;
RecordRemover g_presets;
RecordRemover g_scenes;
std::string g_agent_pipe;

const wchar_t* store_file_name(UserStoreId store) {
    switch (store) {
        case UserStoreId::Presets: return L"presets.ini";
        case UserStoreId::Scenes: return L"scenes.ini";
        case UserStoreId::Bookmarks: return L"bookmarks.ini";
    }
    return nullptr;
}

// Returns a copy, so the remover runs unlocked and may be replaced meanwhile. It is empty for
// presets and scenes until set_record_remover has been called.
RecordRemover remover_for(UserStoreId store) {
    std::lock_guard<std::mutex> hold(g_lock);
    switch (store) {
        case UserStoreId::Presets: return g_presets;
        case UserStoreId::Scenes: return g_scenes;
        case UserStoreId::Bookmarks: return prune_bookmarks_text;
    }
    return {};
}

void warn_unreached(const std::vector<std::wstring>& roots, const wchar_t* name, std::string_view reason) {
    for (const std::wstring& root : roots)
        TW_WARN("dopus: {} still holds a record this removal could not reach - {}", narrow(store_path(root, name)),
                reason);
}

// Steps 1, 2 and 4 shared by both removals: nullopt-like flag `named`
// false when the store id names no store.
struct Rewritten {
    bool named = false;
    const wchar_t* name = nullptr;
    StoreRewrite rewrite;
};

Rewritten rewrite_copies(UserStoreId store, std::span<const uint64_t> ids) {
    Rewritten out;
    out.name = store_file_name(store);
    const RecordRemover remover = out.name ? remover_for(store) : RecordRemover();
    if (!remover) return out;
    out.named = true;
    // An empty id list still reports a named store, but touches no file.
    if (ids.empty()) return out;
    out.rewrite = rewrite_user_store_copies(out.name, [&](const std::string& text) { return remover(text, ids); });
    return out;
}

}  // namespace

// A remover given for Bookmarks is ignored, since remover_for always answers that store with
// prune_bookmarks_text.
void set_record_remover(UserStoreId store, RecordRemover remover) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (store == UserStoreId::Presets) g_presets = std::move(remover);
    else if (store == UserStoreId::Scenes) g_scenes = std::move(remover);
}

void set_prune_agent_pipe(std::string pipe_name) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_agent_pipe = std::move(pipe_name);
}

bool prune_user_store(UserStoreId store, std::span<const uint64_t> ids) {
    try {
        // Checked before the empty list, so an unknown store or one without a remover fails even
        // when there is nothing to remove.
        if (!store_file_name(store) || !remover_for(store)) return false;
        if (ids.empty()) return true;
        if (ids.size() > prune_id_limit) {
            TW_WARN("dopus: {} records is past the {} one removal may name; refusing rather than removing some of them",
                    ids.size(), prune_id_limit);
            return false;
        }
        const Rewritten done = rewrite_copies(store, ids);
        // A rewrite that threw leaves unknown which copies still hold the
        // records: that is no success.
        if (!done.named || done.rewrite.threw) return false;
        if (done.rewrite.failed_roots.empty()) return true;

        std::string pipe;
        {
            // Held just for the copy; connecting can wait up to 1500 ms and must not block the
            // setters.
            std::lock_guard<std::mutex> hold(g_lock);
            pipe = g_agent_pipe;
        }
        platform::AgentClient agent;
        const bool connected = pipe.empty() ? agent.connect(1500) : agent.connect(1500, pipe);
        if (!connected) {
            warn_unreached(done.rewrite.failed_roots, done.name,
                           "this host cannot write it and no export agent is listening");
            return false;
        }
        // The agent takes one id per call and gets the whole list, not just what is left in the
        // failed copies. The first answer other than Ok ends the removal with false, though
        // earlier ids may already be gone.
        for (const uint64_t id : ids) {
            const wire::DoneStatus answer = agent.prune(store, id);
            if (answer != wire::DoneStatus::Ok) {
                warn_unreached(done.rewrite.failed_roots, done.name,
                               std::string("this host cannot write it and the export agent answered ") +
                                   wire::done_status_name(answer));
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Never turns to the agent: a copy that cannot be written is logged and makes the result false,
// even if the other copy was rewritten.
bool prune_user_store_here(UserStoreId store, std::span<const uint64_t> ids) {
    try {
        const Rewritten done = rewrite_copies(store, ids);
        if (!done.named || done.rewrite.threw) return false;
        warn_unreached(done.rewrite.failed_roots, done.name, "this host cannot write it");
        return done.rewrite.failed_roots.empty();
    } catch (...) {
        return false;
    }
}

}  // namespace tarnwick::dopus
