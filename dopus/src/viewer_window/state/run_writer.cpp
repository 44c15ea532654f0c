/*
 * Writes the output of one run on a detached thread, so callers only queue messages and never wait
 * for a disk or the host. The public methods each pack a message and post it to a lock-free list;
 * the writer thread takes the whole list, handles it oldest first and answers through the
 * callback. A folder begun first sends files to disk, otherwise they go to the host, loose or in a
 * bundle. After a failure later files are skipped, but Finish still closes what is open and
 * reports the end.
 */
#include "viewer_window/state/run_writer.h"

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

enum class RunOp : uint8_t { BeginBundle = 0, BeginFolder, BeginGroup, EndGroup, Write, WriteMovie, CheckMovie, Finish };

// One queued step, owned by the list from the push until the writer deletes it. Which fields count
// depends on op: BeginGroup carries its name in stem, and CheckMovie carries the path to look at
// in scratch.
struct RunWriter::Message {
    RunOp op = RunOp::Finish;
    std::wstring name, file_name, stem;
    std::vector<std::wstring> candidates;
    std::wstring scratch;
    wire::ArtefactKind kind{};
    wire::ArtefactFormat format{};
    std::vector<uint8_t> bytes;
    bool into_group = false;
    Message* next = nullptr;
};

// Held jointly by the RunWriter and its thread. Only pending, wake and closed are touched from
// both sides while the thread runs; run and on_result are set before it starts and then only read.
struct RunWriter::Shared {
    std::atomic<Message*> pending{nullptr};
    std::atomic<uint32_t> wake{0};
    std::atomic<bool> closed{false};
    uint64_t run = 0;
    RunWriteCallback on_result;
    // The writer thread's own:
    std::wstring run_folder;
    bool in_bundle = false;
    bool in_group = false;
    std::wstring group_name;
    // Stays set for the rest of the run once anything fails.
    bool failed = false;
};

namespace {

using Shared = RunWriter::Shared;

// Runs the callback on the writer thread, so the receiver must hand the result over itself if it
// needs another thread.
void report(Shared& s, std::unique_ptr<RunWriteResult> r) {
    r->run = s.run;
    s.on_result(std::move(r));
}

// Code 0 marks a host or movie source failure, code 1 a failure in the folder route.
void fail(Shared& s, int32_t code, std::wstring message) {
    s.failed = true;
    auto r = std::make_unique<RunWriteResult>();
    r->kind = RunWriteKind::Failed;
    r->code = code;
    r->message = std::move(message);
    report(s, std::move(r));
}

void written(Shared& s, uint64_t bytes) {
    auto r = std::make_unique<RunWriteResult>();
    r->kind = RunWriteKind::Written;
    r->bytes = bytes;
    report(s, std::move(r));
}

// False for a missing path and for a directory. The two halves join into 64 bits: high 1 and low 5
// give 4294967301.
bool file_size(const std::wstring& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool read_whole(const std::wstring& path, uint64_t size, std::vector<uint8_t>& bytes) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return false;
    bytes.resize(size_t(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // A file that became shorter since it was measured fails here instead of passing with zero
    // bytes at its end.
    return in.gcount() == std::streamsize(size);
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    return (std::filesystem::path(folder) / name).wstring();
}

// An empty run_folder selects the host. The failed test has to come first: when begin_folder found
// no folder, run_folder is empty too, and the files would otherwise go to the host.
void store(Shared& s, const RunWriter::Message& m, std::span<const uint8_t> bytes) {
    if (s.failed) return;
    if (s.run_folder.empty()) {
        ui::Host* host = ui::current_host();
        std::wstring message;
        if (host && host->deliver_artefact(m.kind, m.format, bytes, m.stem, message)) {
            written(s, bytes.size());
            return;
        }
        TW_WARN("run: the agent refused {}", narrow(m.stem));
        // The message is whatever the host filled in, and empty when there is no host.
        fail(s, 0, std::move(message));
        return;
    }
    std::wstring folder = s.run_folder;
    // The group subfolder is used only if it could be made; otherwise the file lands in the run
    // folder itself.
    if (m.into_group && s.in_group) folder = joined(folder, s.group_name);
    const std::wstring path = joined(folder, m.file_name);
    if (write_file_bytes(path, bytes)) {
        written(s, bytes.size());
        return;
    }
    TW_WARN("run: {} could not be written", narrow(path));
    fail(s, 1, {});
}

void begin_folder(Shared& s, const RunWriter::Message& m) {
    for (const std::wstring& candidate : m.candidates) {
        if (candidate.empty()) continue;
        // An empty result means this candidate did not work, so the next is tried: with candidates
        // "", A and B, the first is skipped and B is used only if A fails.
        s.run_folder = make_unique_folder(candidate, m.name);
        if (!s.run_folder.empty()) break;
    }
    if (s.run_folder.empty()) {
        TW_WARN("run: refused, no folder could be written");
        fail(s, 1, {});
        return;
    }
    auto r = std::make_unique<RunWriteResult>();
    r->kind = RunWriteKind::Folder;
    r->folder = s.run_folder;
    r->name = std::filesystem::path(s.run_folder).filename().wstring();
    report(s, std::move(r));
}

// A group that cannot be opened is not a failure of the run: in_group stays false and the files go
// one level up.
void begin_group(Shared& s, const RunWriter::Message& m) {
    s.group_name = m.stem;
    s.in_group = false;
    if (s.in_bundle) {
        ui::Host* host = ui::current_host();
        s.in_group = host && host->open_bundle_group(m.stem);
    } else if (!s.run_folder.empty()) {
        const std::wstring folder = joined(s.run_folder, m.stem);
        CreateDirectoryW(folder.c_str(), nullptr);
        // The create result is ignored because it also fails when the folder already exists; what
        // counts is that a directory is there afterwards.
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        s.in_group = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    if (!s.in_group) TW_WARN("run: no folder for {}; its frames go beside the stills", narrow(m.stem));
}

// In a folder run the scratch file is copied by the system, whatever its size. For the host it
// must be read into memory whole, hence the size limit on that route alone.
void write_movie(Shared& s, const RunWriter::Message& m) {
    uint64_t size = 0;
    const bool sized = file_size(m.scratch, size);
    if (!s.failed) {
        if (!s.run_folder.empty()) {
            const std::wstring target = joined(s.run_folder, m.file_name);
            if (sized && size != 0 && CopyFileW(m.scratch.c_str(), target.c_str(), FALSE)) {
                written(s, size);
            } else {
                TW_WARN("run: {} could not be written", narrow(target));
                fail(s, 1, {});
            }
        } else if (!sized || size == 0 || size > kRunMovieHostLimit) {
            TW_WARN("run: the movie {} is missing or beyond what the agent takes", narrow(m.scratch));
            fail(s, 0, {});
        } else {
            std::vector<uint8_t> bytes;
            if (read_whole(m.scratch, size, bytes)) {
                store(s, m, bytes);
            } else {
                TW_WARN("run: the scratch movie could not be read back");
                fail(s, 0, {});
            }
        }
    }
    // Reached on every path, also when the run had already failed, so the scratch movie does not
    // outlive its message.
    DeleteFileW(m.scratch.c_str());
}

// For a movie that is already in its place: it is only measured, and unlike in write_movie the
// file is kept.
void check_movie(Shared& s, const RunWriter::Message& m) {
    if (s.failed) return;
    uint64_t size = 0;
    if (file_size(m.scratch, size) && size != 0) {
        written(s, size);
        return;
    }
    TW_WARN("run: the movie {} is missing or empty", narrow(m.scratch));
    fail(s, 0, m.file_name);
}

// The group is closed before the bundle that holds it. The last result is sent after failures too,
// with nothing set but the run number, so the receiver can count on it as the end.
void close_out(Shared& s) {
    ui::Host* host = ui::current_host();
    if (s.in_group && s.in_bundle && host) host->close_bundle_group();
    s.in_group = false;
    if (s.in_bundle && host) host->end_run_bundle();
    s.in_bundle = false;
    report(s, std::make_unique<RunWriteResult>());
}

// Handles one message; true when it ended the writer.
bool handle(Shared& s, const RunWriter::Message& m) {
    switch (m.op) {
        case RunOp::BeginBundle: {
            ui::Host* host = ui::current_host();
            std::wstring message;
            s.in_bundle = host && host->begin_run_bundle(m.name, message);
            // Without a bundle the run goes on, and store delivers each file to the host loose. No
            // warning is logged when the host gave no message or there is no host.
            if (!s.in_bundle && !message.empty()) TW_WARN("run: no bundle folder; the run goes loose");
            auto r = std::make_unique<RunWriteResult>();
            r->kind = RunWriteKind::Folder;
            r->in_bundle = s.in_bundle;
            r->name = m.name;
            report(s, std::move(r));
            return false;
        }
        case RunOp::BeginFolder: begin_folder(s, m); return false;
        case RunOp::BeginGroup: begin_group(s, m); return false;
        case RunOp::EndGroup: {
            ui::Host* host = ui::current_host();
            // Only a bundle group is open at the host; for a plain subfolder clearing the flag is
            // enough.
            if (s.in_group && s.in_bundle && host) host->close_bundle_group();
            s.in_group = false;
            return false;
        }
        case RunOp::Write: store(s, m, m.bytes); return false;
        case RunOp::WriteMovie: write_movie(s, m); return false;
        case RunOp::CheckMovie: check_movie(s, m); return false;
        case RunOp::Finish: close_out(s); return true;
    }
    return false;
}

void free_list(RunWriter::Message* m) {
    while (m) {
        RunWriter::Message* next = m->next;
        delete m;
        m = next;
    }
}

void writer_thread(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    for (;;) {
        // wake is read before the list is taken. If a post lands in between, wake no longer equals
        // seen and WaitOnAddress returns at once; read the other way round, that post could be
        // slept through.
        uint32_t seen = s.wake.load(std::memory_order_acquire);
        RunWriter::Message* taken = s.pending.exchange(nullptr, std::memory_order_acq_rel);
        // A loop, since the wait may return with nothing queued, for example when the previous
        // pass already took the message.
        while (!taken) {
            WaitOnAddress(&s.wake, &seen, sizeof seen, INFINITE);
            seen = s.wake.load(std::memory_order_acquire);
            taken = s.pending.exchange(nullptr, std::memory_order_acq_rel);
        }
        RunWriter::Message* oldest = nullptr;
        // Posts push at the head, so A, B, C arrive as C, B, A. Relinking restores the posting
        // order, which groups and Finish depend on.
        while (taken) {
            RunWriter::Message* next = taken->next;
            taken->next = oldest;
            oldest = taken;
            taken = next;
        }
        while (oldest) {
            RunWriter::Message* next = oldest->next;
            const bool ended = handle(s, *oldest);
            delete oldest;
            oldest = next;
            if (ended) {
                // Messages queued behind Finish are freed without being handled.
                free_list(oldest);
                return;
            }
        }
    }
}

}  // namespace

RunWriter::RunWriter(uint64_t run, RunWriteCallback on_result) : shared_(std::make_shared<Shared>()) {
    shared_->run = run;
    shared_->on_result = std::move(on_result);
    // Without a callback no thread is started.
    if (!shared_->on_result) return;
    // The thread's own reference keeps the shared state alive after the RunWriter is gone.
    std::shared_ptr<Shared> held = shared_;
    started_ = run_detached([held] { writer_thread(held); });
}

// Queues the end if the caller did not, but does not wait: results may still arrive after
// destruction.
RunWriter::~RunWriter() {
    if (started_ && !shared_->closed.load()) finish();
}

bool RunWriter::closed() const { return shared_->closed.load(); }

void RunWriter::post(std::unique_ptr<Message> message) {
    // A message dropped here is freed by its unique_ptr.
    if (!started_ || shared_->closed.load()) return;
    // The exchange lets one Finish through even when two threads call finish together. closed is
    // set before the push, so posts that begin later are dropped.
    if (message->op == RunOp::Finish && shared_->closed.exchange(true)) return;
    Message* m = message.release();
    m->next = shared_->pending.load(std::memory_order_relaxed);
    // A failed exchange stores the current head in m->next, so the loop needs no body. The release
    // order makes the message's fields visible to the writer that takes it.
    while (!shared_->pending.compare_exchange_weak(m->next, m, std::memory_order_release, std::memory_order_relaxed)) {
    }
    // Counted only after the push, so a writer woken by the change finds the message in the list.
    shared_->wake.fetch_add(1, std::memory_order_release);
    WakeByAddressSingle(&shared_->wake);
}

void RunWriter::begin_bundle(const std::wstring& name) {
    auto m = std::make_unique<Message>();
    m->op = RunOp::BeginBundle;
    m->name = name;
    post(std::move(m));
}

void RunWriter::begin_folder(const std::vector<std::wstring>& candidates, const std::wstring& name) {
    auto m = std::make_unique<Message>();
    m->op = RunOp::BeginFolder;
    m->candidates = candidates;
    m->name = name;
    post(std::move(m));
}

void RunWriter::begin_group(const std::wstring& name) {
    auto m = std::make_unique<Message>();
    m->op = RunOp::BeginGroup;
    m->stem = name;
    post(std::move(m));
}

void RunWriter::end_group() {
    auto m = std::make_unique<Message>();
    m->op = RunOp::EndGroup;
    post(std::move(m));
}

void RunWriter::write(const std::wstring& file_name, const std::wstring& stem, wire::ArtefactKind kind,
                      wire::ArtefactFormat format, std::vector<uint8_t> bytes, bool into_group) {
    auto m = std::make_unique<Message>();
    m->op = RunOp::Write;
    m->file_name = file_name;
    m->stem = stem;
    m->kind = kind;
    m->format = format;
    m->bytes = std::move(bytes);
    m->into_group = into_group;
    post(std::move(m));
}

void RunWriter::write_movie(const std::wstring& scratch, const std::wstring& file_name, const std::wstring& stem,
                            wire::ArtefactKind kind, wire::ArtefactFormat format) {
    auto m = std::make_unique<Message>();
    m->op = RunOp::WriteMovie;
    m->scratch = scratch;
    m->file_name = file_name;
    m->stem = stem;
    m->kind = kind;
    m->format = format;
    post(std::move(m));
}

// The path travels in scratch; file_name is used only as the message of a failure.
void RunWriter::check_movie(const std::wstring& path, const std::wstring& file_name) {
    auto m = std::make_unique<Message>();
    m->op = RunOp::CheckMovie;
    m->scratch = path;
    m->file_name = file_name;
    post(std::move(m));
}

void RunWriter::finish() {
    auto m = std::make_unique<Message>();
    m->op = RunOp::Finish;
    post(std::move(m));
}

}  // namespace tarnwick::dopus
