#include "tarnwick/viewer/settings_changes.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/wait_lock.h"

namespace tarnwick::dopus {

// The platform's store and window notice (settings_changes_win.cpp,
// settings_changes_posix.cpp).
ViewerIniStore platform_viewer_ini_store();
void post_settings_notice(void* window, unsigned message);

struct PendingSettingsChange {
    ViewerSettings after;
    ViewerSettings before;
    uint64_t sequence = 0;
    std::wstring path;
    std::atomic<bool> committed{false};
    PendingSettingsChange* next = nullptr;
};

namespace {

constexpr size_t kSlots = 64;

struct PendingTable {
    std::atomic<PendingSettingsChange*> slots[kSlots] = {};
    std::atomic<uint64_t> next_sequence{0};
    std::atomic<uint64_t> commits{0};
    std::atomic<int32_t> readers{0};
    std::atomic<PendingSettingsChange*> retired{nullptr};
};
PendingTable g_pending;

// A publication carries the sequence of the state it was made from: a
// number taken from g_states before that state was looked at (the pending
// changes collected, the file read). A publication never replaces one made
// from a later state, so a slow read cannot put back what a change or a save
// published after it started.
struct Published {
    std::wstring path;
    ViewerSettings settings;
    uint64_t sequence = 0;
    uint64_t id = 0;  // this publication's own number (sequences may repeat)
    Published* next = nullptr;
};

struct PublishedSlot {
    std::atomic<Published*> current{nullptr};
    std::atomic<Published*> replaced{nullptr};
    std::atomic<int32_t> readers{0};
    ~PublishedSlot() {
        delete current.load();
        for (Published* p = replaced.load(); p;) delete std::exchange(p, p->next);
    }
};
PublishedSlot g_published;
std::atomic<uint64_t> g_states{0};
std::atomic<uint64_t> g_publication_ids{0};

constinit WaitLock g_save_lock;
std::atomic<bool> g_ask_in_flight{false};

std::mutex g_store_lock;
std::shared_ptr<const ViewerIniStore>& store_holder() {
    static std::shared_ptr<const ViewerIniStore> store;
    return store;
}

std::shared_ptr<const ViewerIniStore> store() {
    std::lock_guard<std::mutex> hold(g_store_lock);
    std::shared_ptr<const ViewerIniStore>& held = store_holder();
    if (!held) held = std::make_shared<const ViewerIniStore>(platform_viewer_ini_store());
    return held;
}

uint64_t take_state() { return g_states.fetch_add(1) + 1; }

template <typename Node>
void push(std::atomic<Node*>& head, Node* node) {
    node->next = head.load();
    while (!head.compare_exchange_weak(node->next, node)) {
    }
}

// Frees what was retired once no reader can hold it. The list is taken
// before the reader count is looked at: a node retired after a zero count
// was seen could already be held by a reader that started after the look.
template <typename Node>
void reclaim(std::atomic<Node*>& list_head, std::atomic<int32_t>& readers) {
    Node* list = list_head.exchange(nullptr);
    if (!list) return;
    if (readers.load() != 0) {
        while (list) push(list_head, std::exchange(list, list->next));
        return;
    }
    while (list) delete std::exchange(list, list->next);
}

struct Collected {
    ViewerSettings after;
    ViewerSettings before;
    uint64_t sequence;
};

// The uncommitted changes of the file, other than `skip`.
std::vector<Collected> collect_pending(const std::wstring& path, const PendingSettingsChange* skip) {
    std::vector<Collected> list;
    g_pending.readers.fetch_add(1);
    try {
        for (auto& slot : g_pending.slots) {
            const PendingSettingsChange* change = slot.load();
            if (change && change != skip && change->path == path && !change->committed.load())
                list.push_back({change->after, change->before, change->sequence});
        }
    } catch (...) {
        g_pending.readers.fetch_sub(1);
        throw;
    }
    g_pending.readers.fetch_sub(1);
    return list;
}

// Each change lands on the text as if it were saved now, in the order the
// changes began; a failed composition leaves the text as it was.
std::string replay(std::string text, std::vector<Collected> changes) {
    std::sort(changes.begin(), changes.end(),
              [](const Collected& a, const Collected& b) { return a.sequence < b.sequence; });
    for (const Collected& c : changes) {
        std::string composed = compose_viewer_ini(c.after, c.before, text);
        if (!composed.empty()) text = std::move(composed);
    }
    return text;
}

// Puts `made` in the slot unless the copy there was made from a later
// state. With `rebase`, `made` is one change applied to the copy published
// as `base_id`: it always goes in, remade by `rebase` from the copy
// that is there whenever that is another one (a later state may lack the
// change; applying it again to one that has it changes nothing). Takes
// ownership of `made`.
void publish_record(std::unique_ptr<Published> made, uint64_t base_id,
                    const std::function<void(const Published& current, Published& made)>& rebase) {
    Published* current = nullptr;
    bool placed = false;
    made->id = g_publication_ids.fetch_add(1) + 1;
    g_published.readers.fetch_add(1);
    try {
        // The reader count stays raised while `current` is looked at, so it
        // cannot be freed (and its address reused) under the exchange.
        current = g_published.current.load();
        for (;;) {
            if (!rebase && current && current->sequence > made->sequence) break;
            if (rebase && current && current->id != base_id && current->path == made->path) {
                rebase(*current, *made);
                base_id = current->id;
                made->sequence = std::max(made->sequence, current->sequence);
            }
            if (g_published.current.compare_exchange_strong(current, made.get())) {
                made.release();
                placed = true;
                break;
            }
        }
    } catch (...) {
    }
    g_published.readers.fetch_sub(1);
    if (placed && current) push(g_published.replaced, current);
    reclaim(g_published.replaced, g_published.readers);
}

void publish_state(const std::wstring& path, const ViewerSettings& settings, uint64_t sequence) {
    try {
        auto made = std::make_unique<Published>();
        made->path = path;
        made->settings = settings;
        made->sequence = sequence;
        publish_record(std::move(made), 0, {});
    } catch (...) {
    }
}

// The published copy for `path` with its id; false when there is none.
bool peek_record(const std::wstring& path, ViewerSettings& out, uint64_t& id) {
    bool found = false;
    g_published.readers.fetch_add(1);
    try {
        const Published* current = g_published.current.load();
        if (current && current->path == path) {
            out = current->settings;
            id = current->id;
            found = true;
        }
    } catch (...) {
        found = false;
    }
    g_published.readers.fetch_sub(1);
    return found;
}

struct ReadResult {
    ViewerSettings settings;
    std::wstring path;
    uint64_t sequence = 0;
};

ReadResult read_with_changes(const ViewerIniStore& s) {
    ReadResult result;
    result.path = s.path();
    std::vector<Collected> changes;
    std::string text;
    for (int pass = 0; pass < 4; ++pass) {
        result.sequence = take_state();
        const uint64_t noted = g_pending.commits.load();
        changes = collect_pending(result.path, nullptr);
        text = s.load().text;
        if (g_pending.commits.load() == noted) break;
    }
    reclaim(g_pending.retired, g_pending.readers);
    result.settings = parse_viewer_settings(replay(std::move(text), std::move(changes)));
    return result;
}

}  // namespace

void set_viewer_ini_store(ViewerIniStore replacement) {
    std::shared_ptr<const ViewerIniStore> made;
    if (replacement.path && replacement.load && replacement.write && replacement.now_ticks)
        made = std::make_shared<const ViewerIniStore>(std::move(replacement));
    else
        made = std::make_shared<const ViewerIniStore>(platform_viewer_ini_store());
    std::lock_guard<std::mutex> hold(g_store_lock);
    store_holder() = std::move(made);
}

std::wstring viewer_ini_path() {
    try {
        return store()->path();
    } catch (...) {
        return {};
    }
}

ViewerSettings read_viewer_settings() {
    try {
        const ReadResult read = read_with_changes(*store());
        publish_state(read.path, read.settings, read.sequence);
        return read.settings;
    } catch (...) {
        return ViewerSettings{};
    }
}

bool save_viewer_settings(const ViewerSettings& after, const ViewerSettings& before) {
    try {
        const std::shared_ptr<const ViewerIniStore> s = store();
        const int64_t now = s->now_ticks();
        const std::wstring path = s->path();
        std::string written;
        const bool ok = s->write([&]() -> std::string {
            written.clear();
            const ViewerIniText current = s->load();
            std::string text = compose_viewer_ini(after, before, current.text);
            if (text.empty()) return text;
            // Later than both copies, whatever their clocks said: the copy
            // written now must be the one the next read combines on top,
            // also when the other root was written within the same tick.
            const int64_t stamp = current.newest_stamp < now ? now : current.newest_stamp + 1;
            written = text;
            text += "saved = ";
            text += saved_stamp_text(stamp);
            text += '\n';
            return text;
        });
        if (ok && !written.empty()) {
            // Changes still pending stay visible in what is published.
            const uint64_t sequence = take_state();
            const std::string seen = replay(std::move(written), collect_pending(path, nullptr));
            publish_state(path, parse_viewer_settings(seen), sequence);
        }
        return ok;
    } catch (...) {
        return false;
    }
}

bool save_viewer_settings_serialised(const ViewerSettings& after, const ViewerSettings& before) {
    std::lock_guard<WaitLock> hold(g_save_lock);
    return save_viewer_settings(after, before);
}

PendingSettingsChange* begin_settings_change(const ViewerSettings& after, const ViewerSettings& before) {
    try {
        auto change = std::make_unique<PendingSettingsChange>();
        change->after = after;
        change->before = before;
        change->sequence = g_pending.next_sequence.fetch_add(1) + 1;
        change->path = viewer_ini_path();
        for (auto& slot : g_pending.slots) {
            PendingSettingsChange* empty = nullptr;
            if (slot.compare_exchange_strong(empty, change.get())) return change.release();
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

void end_settings_change(PendingSettingsChange* change, bool saved) {
    if (!change) return;
    // Committed before it leaves the table: a reader that misses it in the
    // table finds it on disk.
    if (saved) {
        change->committed.exchange(true);
        g_pending.commits.fetch_add(1);
    }
    for (auto& slot : g_pending.slots) {
        PendingSettingsChange* expected = change;
        if (slot.compare_exchange_strong(expected, nullptr)) break;
    }
    push(g_pending.retired, change);
    reclaim(g_pending.retired, g_pending.readers);
}

void publish_viewer_settings(const ViewerSettings& settings) {
    publish_state(viewer_ini_path(), settings, take_state());
}

bool peek_viewer_settings(ViewerSettings& out) {
    try {
        ViewerSettings copy;
        uint64_t id = 0;
        if (!peek_record(viewer_ini_path(), copy, id)) return false;
        out = std::move(copy);
        return true;
    } catch (...) {
        return false;
    }
}

void ask_viewer_settings(void* window, unsigned message) {
    try {
        if (!window && g_ask_in_flight.exchange(true)) return;
        const bool started = run_detached([window, message] {
            read_viewer_settings();
            if (!window) g_ask_in_flight.store(false);
            else post_settings_notice(window, message);
        });
        // Left set, the flag would hold every later window-less ask off.
        if (!started && !window) g_ask_in_flight.store(false);
    } catch (...) {
        if (!window) g_ask_in_flight.store(false);
    }
}

void post_viewer_settings_change(std::function<void(ViewerSettings&)> change) {
    PendingSettingsChange* pending = nullptr;
    bool have = false;
    try {
        const std::wstring path = viewer_ini_path();
        ViewerSettings published;
        uint64_t base_id = 0;
        have = peek_record(path, published, base_id);
        if (have) {
            ViewerSettings changed = published;
            change(changed);
            pending = begin_settings_change(changed, published);
            // Made from the copy it was changed from plus this change; when
            // another publication came in between, the change is applied to
            // that one instead, so concurrent changes do not drop each other
            // from the published copy.
            auto made = std::make_unique<Published>();
            made->path = path;
            made->settings = std::move(changed);
            made->sequence = take_state();
            publish_record(std::move(made), base_id, [&change](const Published& current, Published& next) {
                ViewerSettings rebased = current.settings;
                change(rebased);
                next.settings = std::move(rebased);
            });
        }
    } catch (...) {
        // The change threw or nothing could be recorded: abandoned.
        end_settings_change(pending, false);
        return;
    }
    try {
        auto job = [change = std::move(change), pending]() {
            bool saved = false;
            {
                std::lock_guard<WaitLock> hold(g_save_lock);
                try {
                    // `before` is the file as it is, without this job's own
                    // pending change: replayed, it would make `after` equal
                    // `before` in what the change sets, nothing would be
                    // written, and the change would be ended as saved and
                    // lost.
                    const std::shared_ptr<const ViewerIniStore> s = store();
                    const ViewerSettings before = parse_viewer_settings(s->load().text);
                    ViewerSettings after = before;
                    change(after);
                    saved = save_viewer_settings(after, before);
                } catch (...) {
                    saved = false;
                }
            }
            end_settings_change(pending, saved);
            // What the file holds, published again as the latest state: a
            // change published meanwhile on top of the copy that still
            // showed this one must not keep it.
            if (saved) return;
            try {
                const ReadResult read = read_with_changes(*store());
                publish_state(read.path, read.settings, read.sequence);
                publish_state(read.path, read.settings, take_state());
            } catch (...) {
            }
        };
        if (!run_detached(std::move(job))) {
            end_settings_change(pending, false);
            if (pending && have) ask_viewer_settings(nullptr, 0);
        }
    } catch (...) {
        end_settings_change(pending, false);
        if (pending && have) ask_viewer_settings(nullptr, 0);
    }
}

size_t open_settings_changes() {
    size_t open = 0;
    for (auto& slot : g_pending.slots)
        if (slot.load()) ++open;
    return open;
}

}  // namespace tarnwick::dopus
