// Staging of a preview's stream input: the spill copy (its name, its cap,
// the refusal of reparse points), the byte check of a file the site names,
// the staging job with its hand-off, and the sweep of day-old copies.
#include "preview_spill/preview_spill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "folder_link.h"
#include "tarnwick/base/utf16.h"
#include "test_support.h"

namespace te = tarnwick::explorer;
namespace fs = std::filesystem;

namespace {

// A stream over bytes (or, with `generated`, that many zero bytes made as
// they are read), with a Stat name; a read may fail at `fail_at`, or each
// read may wait `delay`. `released` is set when the last reference goes.
class TestStream final : public IStream {
public:
    // size_ is taken from bytes_ after the move, so bytes_ must stay declared before size_.
    // Members are initialised in the order of their declaration.
    TestStream(std::vector<uint8_t> bytes, std::wstring name) : bytes_(std::move(bytes)), size_(bytes_.size()),
                                                               name_(std::move(name)) {}
    // Only the size is stored, so a stream as large as the spill ceiling costs no memory. Read
    // fills the caller's buffer with zeros instead of touching the empty bytes_.
    static TestStream* generated(uint64_t size) {
        auto* stream = new TestStream({}, L"big.exr");
        stream->size_ = size;
        stream->generated_ = true;
        return stream;
    }
    // Compared with the position at which a read starts: a read that begins below it succeeds in
    // full, even when it runs past it.
    uint64_t fail_at = UINT64_MAX;
    std::chrono::milliseconds delay{0};
    std::atomic<bool>* released = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because no member may be read once `delete this` has run.
        const ULONG left = --references_;
        if (left == 0) {
            if (released) released->store(true);
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG wanted, ULONG* got) override {
        if (delay.count()) std::this_thread::sleep_for(delay);
        if (position_ >= fail_at) return STG_E_READFAULT;
        // The inner min keeps the subtraction from wrapping when a Seek went past the end. With
        // size_ 100 and 64 bytes wanted, position 90 gives 10 bytes and position 150 gives 0.
        const ULONG n = ULONG(std::min<uint64_t>(wanted, size_ - std::min(position_, size_)));
        if (generated_)
            std::memset(out, 0, n);
        else if (n)
            std::memcpy(out, bytes_.data() + position_, n);
        position_ += n;
        if (got) *got = n;
        // A short read is S_FALSE, which still passes SUCCEEDED, so a reader learns of the end
        // from the count or from this code, not from a failure.
        return n == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
        const int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(position_) : int64_t(size_);
        position_ = uint64_t(base + move.QuadPart);
        if (at) at->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
        *stat = {};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size_;
        if (!(flags & STATFLAG_NONAME) && !name_.empty()) {
            // The caller of Stat owns the name and frees it with CoTaskMemFree, so it must come
            // from the COM allocator. The extra character is the terminator.
            stat->pwcsName = static_cast<wchar_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(wchar_t)));
            std::memcpy(stat->pwcsName, name_.c_str(), (name_.size() + 1) * sizeof(wchar_t));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    uint64_t position() const { return position_; }

private:
    // Starts at 1 for whoever called new, which needs one matching Release. Atomic because the
    // staging job may take and drop references on another thread.
    std::atomic<ULONG> references_{1};
    std::vector<uint8_t> bytes_;
    uint64_t size_;
    std::wstring name_;
    bool generated_ = false;
    uint64_t position_ = 0;
};

// Releases the creator's reference at the end of a test.
struct StreamRef {
    // Takes over the creator's reference without an AddRef, so each stream gets one StreamRef and
    // the holder must not be copied.
    explicit StreamRef(TestStream* s) : stream(s) {}
    ~StreamRef() { stream->Release(); }
    TestStream* operator->() const { return stream; }
    TestStream* stream;
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    // Gives 3, 10, 17 and so on, repeating after 256 bytes because 7 is odd. A copy shifted by
    // anything but a multiple of 256 therefore compares unequal.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Counts files and folders directly inside, not deeper. The iterator throws when the folder does
// not exist.
size_t entries(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::wstring wide(const fs::path& path) { return path.wstring(); }

struct Com {
    // In the multithreaded apartment, calls on the stream from other threads do not need this
    // thread to pump messages. The tests depend on that, as they only sleep while they wait for
    // the job.
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

}  // namespace

// The length limit is 48 bytes of UTF-8. A short extension survives a cut: 44 letters and ".exr"
// make 48. In "x." with 60 letters the part after the dot is itself too long, so the name is cut
// at its end: 2 + 46 = 48.
TEST(SpillLeaf, ReducesTheStreamNameToAPlainFileName) {
    const std::string long_stem(60, 'a');
    const struct {
        std::wstring name;
        std::wstring leaf;
    } cases[] = {
        {L"C:\\Users\\me\\room.exr", L"room.exr"},
        {L"share/models/robot.glb", L"robot.glb"},
        {L"room.exr:hidden:$DATA", L"room.exr"},
        {L"a\x01" L"b\x1F" L"c\x7F.png", L"abc.png"},
        {L"what?<is>|\"this*.png", L"what__is___this_.png"},
        {L"name. . .", L"name"},
        {L"  padded.png", L"padded.png"},
        {L"CON", L"_CON"},
        {L"nul.txt", L"_nul.txt"},
        {L"lpt9.glb", L"_lpt9.glb"},
        {L"com0.glb", L"com0.glb"},
        {L"CONSOLE.png", L"CONSOLE.png"},
        {L"", L"preview.bin"},
        {L"C:\\folder\\", L"preview.bin"},
        {L"...", L"preview.bin"},
        {L":stream", L"preview.bin"},
        {tarnwick::widen(long_stem) + L".exr", tarnwick::widen(std::string(44, 'a')) + L".exr"},
        {tarnwick::widen(long_stem), tarnwick::widen(std::string(48, 'a'))},
        {L"x." + tarnwick::widen(long_stem), L"x." + tarnwick::widen(std::string(46, 'a'))},
    };
    for (const auto& c : cases) EXPECT_EQ(te::spill_leaf(c.name), c.leaf) << tarnwick::narrow(c.name);
    // A cut never splits a character: of 30 two-byte letters, 21 fit
    // before ".webp" (43 bytes are left for the stem).
    const std::wstring accents(30, L'\u00E9');
    // 21 letters take 42 bytes and a 22nd would need 44, so one of the 43 bytes stays unused.
    EXPECT_EQ(te::spill_leaf(accents + L".webp"), std::wstring(21, L'\u00E9') + L".webp");
}

TEST(SpillFile, CopiesAStreamUnderANewNameWithARandomPart) {
    tw_test::TempDir dir;
    // The 17 bytes past 3 MiB make a copy in power-of-two blocks end on a partly filled one.
    const std::vector<uint8_t> bytes = pattern(3 * 1048576 + 17);
    StreamRef stream(new TestStream(bytes, L"C:\\models\\room.exr"));
    te::SpillFile first, second;
    ASSERT_TRUE(first.stage_into(wide(dir.path()), stream.stream));
    // The same stream is staged again with no Seek here, so the test leaves its position to the
    // staging code.
    ASSERT_TRUE(second.stage_into(wide(dir.path()), stream.stream));
    EXPECT_TRUE(first.owned());
    EXPECT_EQ(tw_test::read_all(first.path()), bytes);
    const std::string a = fs::path(first.path()).filename().string(), b = fs::path(second.path()).filename().string();
    // Process id, a counter, 16 hex digits and the leaf: for process 4242 a name could be
    // 4242-7-00ab34cd56ef7890-room.exr.
    const std::regex shape(std::to_string(GetCurrentProcessId()) + "-([0-9]+)-[0-9a-f]{16}-room\\.exr");
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_match(a, ma, shape)) << a;
    ASSERT_TRUE(std::regex_match(b, mb, shape)) << b;
    // Holds only while nothing else in this process stages a file between the two calls.
    EXPECT_EQ(std::stoul(mb[1]), std::stoul(ma[1]) + 1);
    // The nested find reaches the second dash, so what is compared starts at the hex digits. Whole
    // names would differ by the counter alone and prove nothing about the random part.
    EXPECT_NE(a.substr(a.find('-', a.find('-') + 1)), b.substr(b.find('-', b.find('-') + 1)));
    first.release();
    EXPECT_FALSE(fs::exists(a));
    // The second copy is the one entry left, which shows that release() deleted the first.
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(SpillFile, RefusesEmptyFailingAndOverlongStreamsLeavingNoFile) {
    tw_test::TempDir dir;
    const struct {
        const char* what;
        TestStream* stream;
        bool staged;
    } cases[] = {
        {"an empty stream", new TestStream({}, L"empty.png"), false},
        {"a read that fails after 2 MiB", [] {
             auto* s = new TestStream(pattern(4 * 1048576), L"torn.png");
             // The failure comes halfway through 4 MiB, when part of the copy may already be on
             // disk and has to be removed.
             s->fail_at = 2 * 1048576;
             return s;
         }(), false},
        {"exactly the ceiling", TestStream::generated(te::spill_ceiling_bytes), true},
        {"one byte over the ceiling", TestStream::generated(te::spill_ceiling_bytes + 1), false},
    };
    for (const auto& c : cases) {
        // The table holds bare pointers; each turn of the loop takes over one stream's only
        // reference, so every case must be visited once.
        StreamRef stream(c.stream);
        te::SpillFile spill;
        EXPECT_EQ(spill.stage_into(wide(dir.path()), c.stream), c.staged) << c.what;
        if (c.staged) {
            // The ceiling is inclusive, and a stream of exactly that size must arrive whole, not
            // cut short.
            EXPECT_EQ(fs::file_size(spill.path()), te::spill_ceiling_bytes) << c.what;
        }
        spill.release();
        // Serves both outcomes: a refused stream left nothing behind, and a staged one went with
        // release(), which is also called here on a spill that holds no file.
        EXPECT_EQ(entries(dir.path()), 0u) << c.what;
    }
}

TEST(SpillFile, AdoptsAPathWithoutOwningIt) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "kept.png", pattern(10));
    {
        te::SpillFile spill;
        ASSERT_TRUE(spill.stage(nullptr, wide(dir / "kept.png")));
        EXPECT_FALSE(spill.owned());
        // With neither a stream nor a path the call fails, and it also drops the path adopted
        // before. The file itself must outlast both this and the end of the scope.
        EXPECT_FALSE(spill.stage(nullptr, L""));
        EXPECT_TRUE(spill.path().empty());
    }
    EXPECT_TRUE(fs::exists(dir / "kept.png"));
}

TEST(SpillFile, NeverWritesThroughALinkedFolder) {
    tw_test::TempDir dir;
    fs::create_directory(dir / "elsewhere");
    const tw_test::FolderLink link(dir / "preview", dir / "elsewhere");
    // Without the link, staging could fail for some other reason and the test would pass without
    // trying the refusal.
    ASSERT_TRUE(link);
    StreamRef stream(new TestStream(pattern(100), L"room.exr"));
    te::SpillFile spill;
    EXPECT_FALSE(spill.stage_into(wide(dir / "preview"), stream.stream));
    EXPECT_EQ(entries(dir / "elsewhere"), 0u);
}

TEST(MatchesStream, ComparesTheSizeAndTheFirstAndLastWindows) {
    tw_test::TempDir dir;
    const std::vector<uint8_t> small = pattern(40000), large = pattern(200000);
    std::vector<uint8_t> last_differs = large;
    // Flipping one bit keeps the size equal, so only a look at the end of the file can tell the
    // two apart.
    last_differs.back() ^= 1;
    tw_test::write_all(dir / "small.bin", small);
    tw_test::write_all(dir / "large.bin", large);
    tw_test::write_all(dir / "last.bin", last_differs);
    const struct {
        const char* what;
        std::wstring path;
        const std::vector<uint8_t>* stream;
        bool same;
    } cases[] = {
        {"a 40,000-byte file and its stream", wide(dir / "small.bin"), &small, true},
        {"a 200,000-byte file and its stream", wide(dir / "large.bin"), &large, true},
        {"the same size, the last byte differs", wide(dir / "last.bin"), &large, false},
        {"another size", wide(dir / "small.bin"), &large, false},
        {"no such file", wide(dir / "missing.bin"), &small, false},
        {"no path", L"", &small, false},
    };
    for (const auto& c : cases) {
        StreamRef stream(new TestStream(*c.stream, L""));
        EXPECT_EQ(te::matches_stream(c.path, stream.stream), c.same) << c.what;
        // Checked for refusals too: whoever copies the stream after a failed match has to start at
        // byte 0.
        EXPECT_EQ(stream->position(), 0u) << c.what << ": the stream was not rewound";
    }
}

TEST(SweepFolder, DeletesOnlyFilesADayOldOrMore) {
    tw_test::TempDir dir;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG now_ticks = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // FILETIME counts 100 ns ticks: 3,600 s times 10,000,000.
    const ULONGLONG hour = 36000000000ull;
    auto aged = [&](const fs::path& path, ULONGLONG age_hours, bool later) {
        const ULONGLONG at = later ? now_ticks + age_hours * hour : now_ticks - age_hours * hour;
        FILETIME time{DWORD(at), DWORD(at >> 32)};
        // The backup flag is what lets CreateFileW open a folder, needed for "sub". Access to the
        // attributes is enough to set times.
        HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // A failed ASSERT returns from this lambda only, and the test body goes on.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SetFileTime(file, nullptr, nullptr, &time);
        CloseHandle(file);
    };
    for (const char* name : {"23h.png", "25h.png", "future.png"}) tw_test::write_all(dir / name, pattern(4));
    fs::create_directory(dir / "sub");
    aged(dir / "23h.png", 23, false);
    aged(dir / "25h.png", 25, false);
    // An age worked out by unsigned subtraction would wrap for a time in the future and look
    // enormous; this file would then be deleted.
    aged(dir / "future.png", 48, true);
    aged(dir / "sub", 25, false);
    // 23 and 25 hours lie on either side of the one-day limit. "sub" is old enough as well, but it
    // is a folder, so the count is 1.
    EXPECT_EQ(te::sweep_folder(wide(dir.path()), now), 1);
    EXPECT_TRUE(fs::exists(dir / "23h.png"));
    EXPECT_FALSE(fs::exists(dir / "25h.png"));
    EXPECT_TRUE(fs::exists(dir / "future.png"));
    EXPECT_TRUE(fs::exists(dir / "sub"));
    // A folder that does not exist counts as nothing deleted, not as an error.
    EXPECT_EQ(te::sweep_folder(wide(dir / "missing"), now), 0);
}

// The staging job, through a stream marshalled as the preview handler does.
class StageJob : public ::testing::Test {
protected:
    // Runs the job for `stream` with `site_path` and waits for it to end.
    std::shared_ptr<te::PreviewStage> run(TestStream* stream, const std::wstring& site_path) {
        // Shared with the detached job, so the stage stays valid whichever side finishes last.
        auto stage = std::make_shared<te::PreviewStage>();
        IStream* marshalled = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IStream, stream, &marshalled), S_OK);
        te::stage_stream_detached(stage, marshalled, site_path);
        // Waits up to about 10 s. State 1 means that the job has ended, and the callers read the
        // plain fields only after that.
        for (int i = 0; i < 1000 && stage->state.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(stage->state.load(), 1);
        return stage;
    }
    // The fixture outlives the locals of a test body, so their streams are released before
    // CoUninitialize runs.
    Com com;
    tw_test::TempDir dir;
};

TEST_F(StageJob, TakesTheSitePathOnlyWhenItsBytesAreTheStreams) {
    const std::vector<uint8_t> bytes = pattern(70000);
    std::vector<uint8_t> other = bytes;
    // The last of 70,000 bytes: size and beginning still agree with the stream.
    other[69999] ^= 1;
    tw_test::write_all(dir / "same.bin", bytes);
    tw_test::write_all(dir / "other.bin", other);
    {
        StreamRef stream(new TestStream(bytes, L"same.bin"));
        const auto stage = run(stream.stream, wide(dir / "same.bin"));
        EXPECT_TRUE(stage->produced);
        EXPECT_EQ(stage->path, wide(dir / "same.bin"));
        EXPECT_FALSE(stage->owned);
        te::abandon_stage(*stage);
        EXPECT_TRUE(fs::exists(dir / "same.bin")) << "an adopted file is never deleted";
    }
    {
        StreamRef stream(new TestStream(bytes, L"same.bin"));
        const auto stage = run(stream.stream, wide(dir / "other.bin"));
        ASSERT_TRUE(stage->produced);
        EXPECT_TRUE(stage->owned);
        // The site's file was turned down, so the stage must hold a copy of the stream under
        // another path.
        EXPECT_NE(stage->path, wide(dir / "other.bin"));
        EXPECT_EQ(tw_test::read_all(stage->path), bytes);
        te::abandon_stage(*stage);
        EXPECT_FALSE(fs::exists(stage->path)) << "abandoning an ended stage deletes its copy";
    }
}

TEST_F(StageJob, AnEmptyStreamEndsWithNothingProduced) {
    StreamRef stream(new TestStream({}, L"empty.png"));
    // Failure is published like success: the state still reaches 1, and `produced` tells the two
    // apart.
    const auto stage = run(stream.stream, L"");
    EXPECT_FALSE(stage->produced);
    EXPECT_TRUE(stage->path.empty());
}

TEST_F(StageJob, AStageAbandonedWhileCopyingLeavesNoFile) {
    std::atomic<bool> released{false};
    auto* slow = new TestStream(pattern(6 * 1048576), L"slow.exr");
    // A copy that needs two or more reads takes at least 120 ms, longer than the 100 ms pause
    // before the stage is abandoned.
    slow->delay = std::chrono::milliseconds(60);
    slow->released = &released;
    auto stage = std::make_shared<te::PreviewStage>();
    IStream* marshalled = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IStream, slow, &marshalled), S_OK);
    // Gives up the creator's reference, so the marshalled one keeps the stream alive. `slow` must
    // not be used from here on.
    slow->Release();
    te::stage_stream_detached(stage, marshalled, L"");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(stage->state.load(), 0) << "the job ended before the test could abandon it";
    te::abandon_stage(*stage);
    // The job publishes last: its exchange finds the stage abandoned.
    for (int i = 0; i < 1000 && stage->state.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stage->state.load(), 1) << "the job never ended";
    // The stream must be let go before the state turns to 1, since this is checked without any
    // further wait.
    EXPECT_TRUE(released.load());
    // An empty path would make the checks below pass without a copy ever having been made.
    ASSERT_FALSE(stage->path.empty());
    // The job deletes the copy right after the exchange that shows it the
    // abandoned stage, so the end can be seen a moment before the file goes.
    for (int i = 0; i < 200 && fs::exists(stage->path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(stage->path)) << "the job did not delete the copy of an abandoned stage";
}
