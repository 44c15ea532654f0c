// Staging of a preview's input: the viewer opens files by path, while the
// preview host may hand over only a stream. A stream becomes a spill copy
// under the user's LocalLow folder ("\Tarnwick\preview"), where a
// low-integrity preview host may write; the real file behind it is used
// instead when the Explorer site names one whose bytes prove to be the
// stream's. Every low-integrity process may write in LocalLow too, so a
// spill file is created new under a name with a random part (never over a
// file or link planted there), the folder and the file are refused when
// they are reparse points, the leaf taken from the stream's name is reduced
// to a plain file name, and the sweep of day-old copies never follows a
// reparse point. Copies hold at most 402,653,184 bytes (384 MiB).
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <memory>
#include <string>

namespace tarnwick::explorer {

inline constexpr uint64_t spill_ceiling_bytes = 402653184;

// The file the viewer is given; an owned one (a spill copy) is deleted when
// released.
class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile() { release(); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Releases the previous file, then: a non-empty `path` is adopted as it
    // is (not owned); else the stream is copied into the spill folder.
    // True when a file is now named.
    bool stage(IStream* stream, const std::wstring& path);
    // The same copy into `folder` (the spill folder, or a test's own), which
    // must be a folder and no reparse point.
    bool stage_into(const std::wstring& folder, IStream* stream);
    void release();
    // Takes a file a staging job produced (releasing the previous one).
    void adopt(const std::wstring& path, bool owned) {
        release();
        path_ = path;
        owned_ = owned;
    }
    // Gives the file up to the caller (path and owned), leaving this empty.
    std::wstring take(bool& owned);

    const std::wstring& path() const { return path_; }
    bool owned() const { return owned_; }

private:
    std::wstring path_;
    bool owned_ = false;
};

// Shared by the preview handler and its staging job. The job writes path,
// owned and produced before it exchanges the state to 1; the handler reads
// them only once it has seen 1. An owned file of an abandoned stage is
// deleted by whichever side comes last.
struct PreviewStage {
    std::atomic<int32_t> state{0};  // 0 running, 1 ended, 2 abandoned
    std::wstring path;
    bool owned = false;
    bool produced = false;
};

// Starts the job that turns `marshalled` (a stream marshalled for another
// thread with CoMarshalInterThreadInterfaceInStream) into a file: the site's
// path when its bytes are the stream's, else a spill copy. When no job can
// start, the marshalled stream is released and the stage ends empty.
void stage_stream_detached(const std::shared_ptr<PreviewStage>& stage, IStream* marshalled,
                           const std::wstring& site_path);
// The handler gives the stage up; deletes the file when the job had ended.
void abandon_stage(PreviewStage& stage);

// True when the file's size is the stream's and the first and last 64 KiB
// of both agree; the stream is rewound afterwards.
bool matches_stream(const std::wstring& path, IStream* stream);

// The stream name's leaf as a plain file name: the part after the last '\'
// or '/', cut before any ':' (no alternate streams), without control
// characters or characters a file name cannot hold, without trailing dots
// and spaces, a device name ("CON", "lpt1.txt") prefixed with '_', and at
// most 48 UTF-8 bytes (the extension kept when it is short). Empty input,
// or nothing left, gives "preview.bin".
std::wstring spill_leaf(const std::wstring& stream_name);

// The user's LocalLow folder (the known folder); empty when unknown.
std::wstring local_low_folder();
// LocalLow\Tarnwick\preview; empty when the LocalLow folder is unknown.
std::wstring spill_folder();
// Deletes files of `folder` last written at least 24 hours before `now`
// (not later than it); directories and reparse points are left, and a
// folder that is itself a reparse point is not listed. The deletions.
int sweep_folder(const std::wstring& folder, FILETIME now);
// The spill folder and LocalLow\Tarnwick\recordings, logged. Once per
// process, on a detached job, by the library's preview set-up.
void sweep_stale_files();

}  // namespace tarnwick::explorer
