#include "tarnwick/viewer_records/writers/latest_writer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

namespace {

std::atomic<int32_t> g_pending_writes{0};
std::atomic<int32_t> g_stranded_writes{0};

thread_local bool t_in_job = false;

// Writers whose worker could not start. Touched only when one is refused and
// by the retry of the next post, so a plain lock serves.
struct StrandedList {
    std::mutex lock;
    std::vector<std::weak_ptr<latest_detail::Strandable>> writers;
};
StrandedList& stranded_list() {
    static StrandedList* list = new StrandedList;  // outlives every writer
    return *list;
}

// Writers of owners that went while a record waited in them.
struct KeptWriters {
    std::mutex lock;
    std::vector<std::shared_ptr<latest_detail::Strandable>> writers;
};
KeptWriters& kept_writers() {
    static KeptWriters* kept = new KeptWriters;  // never destroyed: no exit-time writes
    return *kept;
}

// Lets go of kept writers that are done; the caller holds the lock.
void prune_kept(KeptWriters& kept) {
    std::erase_if(kept.writers, [](const auto& w) { return !w || !w->holds_work(); });
}

}  // namespace

void keep_until_written(std::shared_ptr<latest_detail::Strandable> writer) {
    KeptWriters& kept = kept_writers();
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        prune_kept(kept);
        if (writer && writer->holds_work() &&
            std::find(kept.writers.begin(), kept.writers.end(), writer) == kept.writers.end())
            kept.writers.push_back(std::move(writer));
    }
    latest_detail::retry_stranded_writers();
}

size_t kept_writer_count() {
    KeptWriters& kept = kept_writers();
    std::lock_guard<std::mutex> hold(kept.lock);
    prune_kept(kept);
    return kept.writers.size();
}

bool finish_pending_writes(uint32_t timeout_ms) {
    InJobScope exiting;
    using clock = std::chrono::steady_clock;
    const clock::time_point until = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        latest_detail::retry_stranded_writers();
        const auto left = until - clock::now();
        const auto slice = std::min<clock::duration>(left, std::chrono::milliseconds(20));
        const uint32_t slice_ms = uint32_t(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
        if (wait_for_pending_writes(slice_ms) && g_stranded_writes.load() == 0) return true;
        if (clock::now() >= until) return false;
    }
}

int32_t pending_write_count() { return g_pending_writes.load(); }
int32_t stranded_write_count() { return g_stranded_writes.load(); }

bool in_job() { return t_in_job; }

InJobScope::InJobScope() : previous_(t_in_job) { t_in_job = true; }
InJobScope::~InJobScope() { t_in_job = previous_; }

bool wait_for_pending_writes(uint32_t timeout_ms) {
    if (!t_in_job) return false;
    using clock = std::chrono::steady_clock;
    const clock::time_point until = clock::now() + std::chrono::milliseconds(timeout_ms);
    // Records of stranded writers have no worker and would only run out the
    // time; the reader goes on with what is on disk for those.
    while (g_pending_writes.load() - g_stranded_writes.load() > 0) {
        if (clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace latest_detail {

void count_posted() { g_pending_writes.fetch_add(1); }
void count_settled() { g_pending_writes.fetch_sub(1); }

void Strandable::mark_stranded(std::weak_ptr<Strandable> self) {
    StrandedList& list = stranded_list();
    std::lock_guard<std::mutex> hold(list.lock);
    if (!stranded_.exchange(true)) g_stranded_writes.fetch_add(1);
    list.writers.push_back(std::move(self));
}

bool Strandable::clear_stranded() {
    if (!stranded_.exchange(false)) return false;
    g_stranded_writes.fetch_sub(1);
    return true;
}

void retry_stranded_writers() {
    if (g_stranded_writes.load() == 0) return;
    std::vector<std::weak_ptr<Strandable>> writers;
    {
        StrandedList& list = stranded_list();
        std::lock_guard<std::mutex> hold(list.lock);
        writers.swap(list.writers);
    }
    // A refused restart lists its writer again.
    for (const std::weak_ptr<Strandable>& weak : writers)
        if (std::shared_ptr<Strandable> writer = weak.lock()) writer->restart();
}

void log_write_failure(const std::string& text) { TW_WARN("{}", text); }

void log_write_exception() {
    TW_WARN("writers: a background write failed: {}", describe_current_exception());
}

}  // namespace latest_detail

std::wstring path_key(std::wstring_view path) {
    // The root stays as given: a drive ("C:"), a leading separator, or the
    // two of a share or device path; ".." never climbs above it.
    auto is_sep = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    size_t pos = 0;
    std::wstring root;
    if (path.size() >= 2 && path[1] == L':') {
        root.assign(path.substr(0, 2));
        pos = 2;
    }
    size_t leading = 0;
    while (pos < path.size() && is_sep(path[pos])) {
        ++pos;
        ++leading;
    }
    if (leading > 0) root.append(leading >= 2 && root.empty() ? 2 : 1, L'\\');
    const bool rooted = !root.empty() && is_sep(root.back());

    std::vector<std::wstring_view> parts;
    while (pos <= path.size()) {
        size_t end = pos;
        while (end < path.size() && !is_sep(path[end])) ++end;
        std::wstring_view part = path.substr(pos, end - pos);
        if (part == L"..") {
            if (!parts.empty() && parts.back() != L"..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        if (end >= path.size()) break;
        pos = end + 1;
    }
    // A trailing separator names the same folder.
    std::wstring key = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) key.push_back(L'\\');
        key.append(parts[i]);
    }
    if (key.empty() && !path.empty()) key = L".";
    for (wchar_t& c : key) {
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = wchar_t(c + 0x20);  // Latin-1 capitals
    }
    return key;
}

}  // namespace tarnwick::dopus
