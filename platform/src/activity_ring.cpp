// The activity ring's section, its slots and their sequence words.
#include "tarnwick/platform/activity_ring.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "section_check.h"
#include "tarnwick/base/win_handles.h"
#include "user_only_security.h"

namespace tarnwick::platform {

namespace {

constexpr uint32_t VERSION = 1;
constexpr char MAGIC[4] = {'T', 'W', 'A', 'R'};

enum SlotOffset : uint32_t {
    SEQUENCE = 0,
    ID = 8,
    GROUP = 16,
    REVISION = 24,
    JOB = 32,
    TIME_MS = 40,
    DURATION_US = 48,
    KIND = 52,
    FINISHED = 56,
    PHRASE_BYTES = 60,
    DETAIL_BYTES = 64,
    PICTURE_WIDTH = 68,
    PICTURE_HEIGHT = 72,
    TEXT = 80,
    PICTURE = TEXT + ACTIVITY_TEXT_BYTES,
};

// The published count and the sequence words are 8-byte aligned: the
// section starts on a page, the header is 24 bytes and slots are 87,120.
static_assert(ACTIVITY_HEADER_BYTES % 8 == 0 && ACTIVITY_SLOT_BYTES % 8 == 0);

std::atomic<uint64_t>& word_at(uint8_t* at) { return *reinterpret_cast<std::atomic<uint64_t>*>(at); }

template <typename T>
void put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T>
T get(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint64_t unix_now_ms() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - 116'444'736'000'000'000ull) / 10'000;
}

// The size of the mapped region at `view`: a section that someone else made
// smaller than the ring must not be used.
bool holds_full_ring(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(view, &info, sizeof info) == sizeof info && info.RegionSize >= ACTIVITY_RING_BYTES;
}

}  // namespace

struct ActivityRing::Impl {
    SectionHandle mapping;
    EventHandle ready;
    MappedView view;
    bool writer = false;

    uint8_t* slot(uint64_t n) const {
        return view.get() + ACTIVITY_HEADER_BYTES + ((n - 1) % ACTIVITY_SLOTS) * ACTIVITY_SLOT_BYTES;
    }
    std::atomic<uint64_t>& published() const { return word_at(view.get() + 16); }
};

ActivityRing::ActivityRing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ActivityRing::~ActivityRing() = default;

std::wstring activity_ring_name(std::string_view name) {
    const size_t cut = name.rfind('\\');
    const std::string_view leaf = cut == std::string_view::npos ? name : name.substr(cut + 1);
    std::string full = "Local\\Tarnwick.Activity.";
    full += leaf;
    std::wstring wide;
    for (char c : full) wide += wchar_t(uint8_t(c));
    return wide;
}

size_t utf8_prefix_length(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t n = limit;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::unique_ptr<ActivityRing> ActivityRing::create(std::string_view name) {
    const std::wstring section = activity_ring_name(name);
    // User-only, and labelled so that a process of lower integrity can
    // neither write nor read the activity (it carries command texts).
    UserOnlySecurity security(true);
    if (!security.get()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, security.get(), PAGE_READWRITE, 0,
                                           DWORD(ACTIVITY_RING_BYTES), section.c_str()));
    if (!impl->mapping) return nullptr;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    // A section that existed keeps its own size; map all of it and check.
    impl->view =
        MappedView(MapViewOfFile(impl->mapping.get(), FILE_MAP_WRITE, 0, 0, existed ? 0 : SIZE_T(ACTIVITY_RING_BYTES)));
    if (!impl->view || !holds_full_ring(impl->view.get())) return nullptr;
    impl->ready.reset(CreateEventW(security.get(), TRUE, FALSE, (section + L".Ready").c_str()));
    impl->writer = true;
    uint8_t* header = impl->view.get();
    std::memcpy(header, MAGIC, 4);
    put<uint32_t>(header + 4, VERSION);
    put<uint32_t>(header + 8, ACTIVITY_SLOTS);
    put<uint32_t>(header + 12, ACTIVITY_SLOT_BYTES);
    if (existed) {
        // Entries of an earlier writer would otherwise pass for the new
        // writer's entries of the same number.
        for (uint64_t n = 1; n <= ACTIVITY_SLOTS; ++n) word_at(impl->slot(n) + SEQUENCE).store(0, std::memory_order_relaxed);
    }
    impl->published().store(0, std::memory_order_release);
    return std::unique_ptr<ActivityRing>(new ActivityRing(std::move(impl)));
}

std::unique_ptr<ActivityRing> ActivityRing::open(std::string_view name) {
    const std::wstring section = activity_ring_name(name);
    auto impl = std::make_unique<Impl>();
    impl->mapping.reset(OpenFileMappingW(FILE_MAP_READ, FALSE, section.c_str()));
    if (!impl->mapping) return nullptr;
    impl->view = MappedView(MapViewOfFile(impl->mapping.get(), FILE_MAP_READ, 0, 0, 0));
    // Another process made the section: it must be the full ring's size and
    // every page of it readable (a reserved, never committed section would
    // fault on the first read of a slot).
    if (!impl->view || !holds_full_ring(impl->view.get()) ||
        !committed_range(impl->view.get(), ACTIVITY_RING_BYTES, false))
        return nullptr;
    const uint8_t* header = impl->view.get();
    if (std::memcmp(header, MAGIC, 4) != 0 || get<uint32_t>(header + 4) != VERSION ||
        get<uint32_t>(header + 8) != ACTIVITY_SLOTS || get<uint32_t>(header + 12) != ACTIVITY_SLOT_BYTES)
        return nullptr;
    impl->ready.reset(OpenEventW(SYNCHRONIZE, FALSE, (section + L".Ready").c_str()));
    return std::unique_ptr<ActivityRing>(new ActivityRing(std::move(impl)));
}

uint64_t ActivityRing::push(const ActivityEntry& entry) {
    if (!impl_->writer) return 0;
    const uint64_t n = impl_->published().load(std::memory_order_relaxed) + 1;
    uint8_t* slot = impl_->slot(n);
    std::atomic<uint64_t>& sequence = word_at(slot + SEQUENCE);
    sequence.store(2 * n - 1, std::memory_order_relaxed);
    // Readers that see the odd word must not see the new fields before it.
    std::atomic_thread_fence(std::memory_order_release);
    put<uint64_t>(slot + ID, n);
    put<uint64_t>(slot + GROUP, entry.group);
    put<uint64_t>(slot + REVISION, entry.revision);
    put<uint64_t>(slot + JOB, entry.job);
    put<uint64_t>(slot + TIME_MS, entry.time_ms ? entry.time_ms : unix_now_ms());
    put<uint32_t>(slot + DURATION_US, entry.duration_us);
    put<uint32_t>(slot + KIND, entry.kind);
    put<uint32_t>(slot + FINISHED, entry.finished ? 1 : 0);
    const size_t p = utf8_prefix_length(entry.phrase, ACTIVITY_TEXT_BYTES);
    const size_t d = utf8_prefix_length(entry.detail, ACTIVITY_TEXT_BYTES - p);
    std::memcpy(slot + TEXT, entry.phrase.data(), p);
    std::memcpy(slot + TEXT + p, entry.detail.data(), d);
    put<uint32_t>(slot + PHRASE_BYTES, uint32_t(p));
    put<uint32_t>(slot + DETAIL_BYTES, uint32_t(d));
    const uint32_t w = entry.picture_width;
    const uint32_t h = entry.picture_height;
    const bool picture = w && h && w <= ACTIVITY_PICTURE_WIDTH && h <= ACTIVITY_PICTURE_HEIGHT &&
                         entry.picture.size() == size_t(w) * h * 4;
    put<uint32_t>(slot + PICTURE_WIDTH, picture ? w : 0);
    put<uint32_t>(slot + PICTURE_HEIGHT, picture ? h : 0);
    if (picture) std::memcpy(slot + PICTURE, entry.picture.data(), entry.picture.size());
    sequence.store(2 * n, std::memory_order_release);
    impl_->published().store(n, std::memory_order_release);
    if (impl_->ready) {
        SetEvent(impl_->ready.get());
        ResetEvent(impl_->ready.get());
    }
    return n;
}

uint64_t ActivityRing::head() const { return impl_->published().load(std::memory_order_acquire); }

bool ActivityRing::read(uint64_t n, ActivityEntry& out) const {
    if (n == 0) return false;
    const uint8_t* slot = impl_->slot(n);
    std::atomic<uint64_t>& sequence = word_at(const_cast<uint8_t*>(slot) + SEQUENCE);
    const uint64_t s = sequence.load(std::memory_order_acquire);
    if (s != 2 * n) return false;
    ActivityEntry scratch;
    scratch.id = get<uint64_t>(slot + ID);
    scratch.group = get<uint64_t>(slot + GROUP);
    scratch.revision = get<uint64_t>(slot + REVISION);
    scratch.job = get<uint64_t>(slot + JOB);
    scratch.time_ms = get<uint64_t>(slot + TIME_MS);
    scratch.duration_us = get<uint32_t>(slot + DURATION_US);
    scratch.kind = get<uint32_t>(slot + KIND);
    scratch.finished = get<uint32_t>(slot + FINISHED) != 0;
    // Lengths from the section are clamped to the slot's areas: a damaged or
    // half-written slot cannot make the copy leave it.
    const uint32_t p = std::min(get<uint32_t>(slot + PHRASE_BYTES), ACTIVITY_TEXT_BYTES);
    const uint32_t d = std::min(get<uint32_t>(slot + DETAIL_BYTES), ACTIVITY_TEXT_BYTES - p);
    scratch.phrase.assign(reinterpret_cast<const char*>(slot + TEXT), p);
    scratch.detail.assign(reinterpret_cast<const char*>(slot + TEXT + p), d);
    scratch.picture_width = std::min(get<uint32_t>(slot + PICTURE_WIDTH), ACTIVITY_PICTURE_WIDTH);
    scratch.picture_height = std::min(get<uint32_t>(slot + PICTURE_HEIGHT), ACTIVITY_PICTURE_HEIGHT);
    scratch.picture.assign(slot + PICTURE, slot + PICTURE + size_t(scratch.picture_width) * scratch.picture_height * 4);
    // The copies above must complete before the word is read again.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) != s) return false;
    out = std::move(scratch);
    return true;
}

HANDLE ActivityRing::ready_event() const { return impl_->ready.get(); }

}  // namespace tarnwick::platform
