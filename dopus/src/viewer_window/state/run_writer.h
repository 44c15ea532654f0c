// The writer of one shot run's files. The run renders on the window's
// thread and hands every finished still, frame and movie here; the writer
// stores them on a thread of its own, into a folder it makes or into a
// bundle the host keeps (a host that may not write files), and reports each
// step back through its callback, on its own thread, in posting order.
// Every operation only posts and returns at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/wire/enums.h"

namespace tarnwick::dopus {

enum class RunWriteKind : uint8_t { Folder = 0, Written = 1, Failed = 2, Finished = 3 };

// One report; the callback owns it.
struct RunWriteResult {
    RunWriteKind kind = RunWriteKind::Finished;
    uint64_t run = 0;          // the writer's run number, on every report
    std::wstring folder;       // Folder: the folder made for the run
    std::wstring name;         // Folder: the bundle's name, or the made folder's last component
    bool in_bundle = false;    // Folder: the host keeps a bundle for the run
    uint64_t bytes = 0;        // Written: bytes stored
    int32_t code = 0;          // Failed: 1 no folder, or a file of the run folder failed; else 0
    std::wstring message;      // Failed: the text to show, possibly empty
};

using RunWriteCallback = std::function<void(std::unique_ptr<RunWriteResult>)>;

// A movie bound for the host is read whole; larger ones are refused.
inline constexpr uint64_t kRunMovieHostLimit = 536870912;

class RunWriter {
public:
    struct Shared;
    struct Message;

    // Starts the writer's thread; started() tells whether it runs. The
    // callback must not be empty.
    RunWriter(uint64_t run, RunWriteCallback on_result);
    // Posts finish when it was not posted yet.
    ~RunWriter();
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    bool started() const { return started_; }
    // Finish was posted: later posts are dropped.
    bool closed() const;

    // The host keeps a bundle of this name for the run's files.
    void begin_bundle(const std::wstring& name);
    // A new folder of this name (or name_1 ... name_999) under the first
    // candidate that allows one; "run: refused, no folder could be
    // written" and Failed code 1 when none does.
    void begin_folder(const std::vector<std::wstring>& candidates, const std::wstring& name);
    // Opens the group (a subfolder or a bundle group) for the frames that follow.
    void begin_group(const std::wstring& name);
    void end_group();
    // Stores encoded bytes as `file_name` (in the group when asked and open).
    void write(const std::wstring& file_name, const std::wstring& stem, wire::ArtefactKind kind,
               wire::ArtefactFormat format, std::vector<uint8_t> bytes, bool into_group);
    // Stores the movie an encoder left in a scratch file and deletes that file.
    void write_movie(const std::wstring& scratch, const std::wstring& file_name, const std::wstring& stem,
                     wire::ArtefactKind kind, wire::ArtefactFormat format);
    // Reports a movie the encoder wrote at its final place.
    void check_movie(const std::wstring& path, const std::wstring& file_name);
    // Closes the group and the bundle, reports Finished and ends the writer.
    void finish();
    // The window's teardown: the same as finish.
    void stop() { finish(); }

private:
    void post(std::unique_ptr<Message> message);

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

}  // namespace tarnwick::dopus
