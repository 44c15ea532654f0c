/*
 * Turns the stream a preview host hands over into a file path. stage_stream_detached starts
 * run_stage on another thread, which unmarshals the stream, keeps the site's path when
 * matches_stream accepts it and otherwise copies the bytes through SpillFile. The result returns
 * in the shared PreviewStage, whose atomic state also settles whether the job or the handler
 * deletes an abandoned copy. Copies left behind are removed later by age, in sweep_stale_files.
 */
#include "preview_spill/preview_spill.h"

#include <bcrypt.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/win_handles.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/viewer/log_sinks.h"

namespace tarnwick::explorer {
namespace {

// Bytes asked for in one Read while copying, so the memory used does not grow with the stream.
constexpr ULONG kCopyPiece = 1048576;
constexpr uint32_t kWindowBytes = 65536;
// Counted in UTF-8 bytes, not characters, and including the extension.
constexpr size_t kLeafBytes = 48;
// Includes the dot: ".jpeg" counts as 5.
constexpr size_t kKeptExtensionBytes = 16;
constexpr ULONGLONG kStaleTicks = 864000000000ull;  // 24 hours of 100 ns

// Tells apart the copies made by one process; atomic because staging jobs can run on different
// threads at once.
std::atomic<uint32_t> g_spill_counter{0};

// A handle whose attributes cannot be read counts as a reparse point, so doubt leads to refusal.
bool is_reparse_point(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder that exists and is no junction or link: checked on the open
// folder itself, and on its name too, since a file system that resolves a
// link as it opens it (wine's view of a Unix link) shows the link only by
// its name.
bool plain_folder(const std::wstring& folder) {
    const DWORD named = GetFileAttributesW(folder.c_str());
    if (named == INVALID_FILE_ATTRIBUTES || (named & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so the attributes
    // read below are the link's own.
    const FileHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(handle.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// 16 hexadecimal digits from the system's generator; empty when it fails.
std::wstring random_part() {
    unsigned char bytes[8];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
    wchar_t text[17];
    // Each byte writes two digits and a terminator, which the next byte overwrites; the last one
    // lands at index 16, the end of the buffer.
    for (size_t i = 0; i < sizeof bytes; ++i) std::swprintf(text + 2 * i, 3, L"%02x", bytes[i]);
    return std::wstring(text, 16);
}

// A failed Stat and a nameless stream both give an empty name, which spill_leaf turns into its
// default.
std::wstring stream_name(IStream* stream) {
    STATSTG stat = {};
    if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT))) return {};
    std::wstring name = stat.pwcsName ? stat.pwcsName : L"";
    CoTaskMemFree(stat.pwcsName);
    return name;
}

bool rewind(IStream* stream) {
    const LARGE_INTEGER zero = {};
    return SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
}

// Expects the name up to its first dot, and takes a copy because it trims and upper-cases it.
// "lpt1 " matches as "LPT1"; "COM0" and "COM10" do not.
bool is_device_name(std::wstring stem) {
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (wchar_t& c : stem) c = wchar_t(std::towupper(c));
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
        stem == L"CONOUT$")
        return true;
    return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

// Win32 drops these from the end of a name when it opens a path, so a leaf that kept them would
// differ from the name on disk.
void trim_trailing_dots_and_spaces(std::wstring& text) {
    while (!text.empty() && (text.back() == L'.' || text.back() == L' ')) text.pop_back();
}

// Reads up to `n` bytes at `offset` of the stream; the count read.
uint32_t read_stream_window(IStream* stream, uint64_t offset, uint8_t* out, uint32_t n) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (FAILED(stream->Seek(at, STREAM_SEEK_SET, nullptr))) return 0;
    uint32_t got = 0;
    // One Read may deliver less than asked, so only a failure or 0 bytes ends the loop. A count
    // below n therefore means the end of the stream or an error.
    while (got < n) {
        ULONG piece = 0;
        if (FAILED(stream->Read(out + got, n - got, &piece)) || piece == 0) break;
        got += piece;
    }
    return got;
}

uint32_t read_file_window(HANDLE file, uint64_t offset, uint8_t* out, uint32_t n) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return 0;
    uint32_t got = 0;
    while (got < n) {
        DWORD piece = 0;
        if (!ReadFile(file, out + got, n - got, &piece, nullptr) || piece == 0) break;
        got += piece;
    }
    return got;
}

// The body of the staging job. It takes over the marshalled pointer and reports only through the
// stage.
void run_stage(const std::shared_ptr<PreviewStage>& stage, IStream* marshalled, const std::wstring& site_path) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IStream> stream;
    // This call also releases the marshalled stream, which must not be touched afterwards.
    if (FAILED(CoGetInterfaceAndReleaseStream(marshalled, IID_IStream, stream.put_void()))) stream.reset();
    std::wstring result;
    bool owned = false;
    if (stream) {
        if (!site_path.empty() && matches_stream(site_path, stream.get())) {
            result = site_path;
            TW_INFO("preview: path from the site, byte-verified: '{}'", narrow(site_path));
        } else {
            if (!site_path.empty())
                TW_WARN("preview: the site named '{}' but its bytes differ; keeping the stream", narrow(site_path));
            // The empty path makes stage copy the stream. take then moves ownership out, or the
            // destructor would delete the copy at the end of this block.
            SpillFile spill;
            spill.stage(stream.get(), L"");
            result = spill.take(owned);
        }
    }
    stream.reset();  // before COM goes
    stage->produced = !result.empty();
    stage->path = result;
    stage->owned = owned;
    // Getting 2 back means the handler gave up first and will not read the path, so the copy is
    // deleted here. Getting 0 back leaves the file to the handler.
    if (stage->state.exchange(1) == 2 && owned) DeleteFileW(result.c_str());
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced by CoUninitialize.
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

// The previous file goes first, so after a failure this object names no file rather than the old
// one.
bool SpillFile::stage(IStream* stream, const std::wstring& path) {
    release();
    if (!path.empty()) {
        path_ = path;
        owned_ = false;
        return true;
    }
    if (!stream) return false;
    try {
        const std::wstring root = local_low_folder();
        if (root.empty()) return false;
        const std::wstring folder = spill_folder();
        // Folders are created before they are checked because plain_folder refuses one that does
        // not exist. The upper level is checked here, the lower one in stage_into.
        dopus::create_folders(folder);
        // A low-integrity process may have put a junction where our folders go.
        if (!plain_folder(root + L"\\Tarnwick")) {
            TW_WARN("preview: {}\\Tarnwick is not a plain folder; nothing is staged there", narrow(root));
            return false;
        }
        return stage_into(folder, stream);
    } catch (...) {
        return false;
    }
}

// The path is set only after a complete copy of at least one byte; until then the object stays
// empty.
bool SpillFile::stage_into(const std::wstring& folder, IStream* stream) {
    release();
    if (!stream || folder.empty()) return false;
    try {
        if (!plain_folder(folder)) {
            TW_WARN("preview: {} is not a plain folder; nothing is staged there", narrow(folder));
            return false;
        }
        const std::wstring random = random_part();
        // Without random digits the name could be foretold, so nothing is staged.
        if (random.empty()) return false;
        // The first copy of process 4321 from a stream named "report.pdf" gets a name such as
        // "4321-0-00ff00ff00ff00ff-report.pdf".
        const std::wstring path = folder + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(g_spill_counter.fetch_add(1)) + L"-" + random + L"-" +
                                  spill_leaf(stream_name(stream));
        // Never over an existing name, and never through a reparse point.
        FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) {
            TW_WARN("preview: cannot write {} (GetLastError {})", narrow(path), GetLastError());
            return false;
        }
        if (is_reparse_point(file.get())) {
            file.reset();
            TW_WARN("preview: {} turned out to be a reparse point; nothing is staged", narrow(path));
            return false;
        }
        // The stream may have been read already; if it cannot go back to its start, the copy
        // counts as incomplete.
        bool complete = rewind(stream);
        uint64_t total = 0;
        std::vector<uint8_t> buffer(kCopyPiece);
        while (complete) {
            ULONG got = 0;
            if (FAILED(stream->Read(buffer.data(), kCopyPiece, &got))) {
                complete = false;
                break;
            }
            if (got == 0) break;
            total += got;
            // Tested before the write, so the file never grows past the ceiling. A stream of
            // exactly 402,653,184 bytes is kept; one byte more discards the whole copy.
            if (total > spill_ceiling_bytes) {
                complete = false;
                break;
            }
            DWORD written = 0;
            if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written != got) complete = false;
        }
        // The file was opened without sharing, so it has to be closed before DeleteFileW below or
        // a viewer can get at it.
        file.reset();
        if (!complete || total == 0) {
            DeleteFileW(path.c_str());
            return false;
        }
        path_ = path;
        owned_ = true;
        return true;
    } catch (...) {
        return false;
    }
}

// An adopted path that is not owned is only forgotten. The fields are cleared, so a second call
// does nothing.
void SpillFile::release() {
    if (owned_ && !path_.empty()) DeleteFileW(path_.c_str());
    path_.clear();
    owned_ = false;
}

// Ownership is cleared along with the path, so the destructor leaves the file alone and deleting
// it becomes the caller's duty.
std::wstring SpillFile::take(bool& owned) {
    owned = owned_;
    owned_ = false;
    return std::exchange(path_, std::wstring());
}

// The job's copy of the shared pointer keeps the stage alive even if the handler goes away first.
void stage_stream_detached(const std::shared_ptr<PreviewStage>& stage, IStream* marshalled,
                           const std::wstring& site_path) {
    const bool started = tarnwick::run_detached([stage, marshalled, site_path] { run_stage(stage, marshalled, site_path); });
    if (started) return;
    const ComPtr<IStream> unused(marshalled);  // not handed on: still ours to drop
    // Frees the reference held inside the marshalled data, which no job will unmarshal now; it
    // must run while the stream still exists.
    CoReleaseMarshalData(marshalled);
    stage->produced = false;
    // No job shares the stage here, so a plain store is enough, and the handler sees an ended
    // stage with nothing produced.
    stage->state.store(1);
}

// Getting 1 back means the job has finished and the file falls to this side; after 0 the job finds
// the 2 and deletes it. A second call gets 2 back and does nothing.
void abandon_stage(PreviewStage& stage) {
    if (stage.state.exchange(2) == 1 && stage.owned && !stage.path.empty()) DeleteFileW(stage.path.c_str());
}

bool matches_stream(const std::wstring& path, IStream* stream) {
    if (path.empty() || !stream) return false;
    try {
        STATSTG stat = {};
        // STATFLAG_NONAME leaves the name out, so there is nothing to free.
        if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
        // Sharing for writing lets the open succeed while another program holds the file open for
        // writing.
        const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        if (!file) return false;
        LARGE_INTEGER size = {};
        bool same = GetFileSizeEx(file.get(), &size) && uint64_t(size.QuadPart) == stat.cbSize.QuadPart;
        if (same) {
            const uint64_t bytes = stat.cbSize.QuadPart;
            const uint32_t n = uint32_t(std::min<uint64_t>(bytes, kWindowBytes));
            std::vector<uint8_t> from_stream(n), from_file(n);
            // For 100,000 bytes the windows start at 0 and 34,464 and overlap. For 10 bytes both
            // start at 0 with n at 10, and an empty file matches an empty stream.
            for (const uint64_t offset : {uint64_t(0), bytes > kWindowBytes ? bytes - kWindowBytes : 0}) {
                if (read_stream_window(stream, offset, from_stream.data(), n) != n ||
                    read_file_window(file.get(), offset, from_file.data(), n) != n || from_stream != from_file) {
                    same = false;
                    break;
                }
            }
        }
        // The comparison moved the stream's position; the next reader expects it at the start.
        rewind(stream);
        return same;
    } catch (...) {
        return false;
    }
}

// "C:\docs\a?b.txt:x" becomes "a?b.txt:x", then "a?b.txt", then "a_b.txt".
std::wstring spill_leaf(const std::wstring& stream_name) {
    const size_t cut = stream_name.find_last_of(L"\\/");
    std::wstring leaf = cut == std::wstring::npos ? stream_name : stream_name.substr(cut + 1);
    leaf = leaf.substr(0, leaf.find(L':'));
    std::wstring clean;
    for (wchar_t c : leaf) {
        // This also drops a zero character, for which wcschr below would otherwise report the
        // terminator as a match.
        if (c < 0x20 || c == 0x7F) continue;
        if (std::wcschr(L"<>\"|?*", c)) c = L'_';
        clean += c;
    }
    while (!clean.empty() && clean.front() == L' ') clean.erase(clean.begin());
    trim_trailing_dots_and_spaces(clean);
    if (clean.empty()) return L"preview.bin";
    // Windows reserves device names with an extension too, so the part before the first dot is
    // tested: "con.tar.gz" becomes "_con.tar.gz".
    if (is_device_name(clean.substr(0, clean.find(L'.')))) clean.insert(clean.begin(), L'_');
    std::string utf8 = narrow(clean);
    if (utf8.size() > kLeafBytes) {
        const size_t dot = utf8.rfind('.');
        // With 60 letters and ".txt" the dot is at 60 and the extension takes 4 bytes, so the stem
        // is limited to 44 and the whole to 48. A longer extension is cut like the rest of the
        // name.
        const bool keep_extension = dot != std::string::npos && dot > 0 && utf8.size() - dot <= kKeptExtensionBytes;
        const std::string extension = keep_extension ? utf8.substr(dot) : std::string();
        std::wstring stem = widen(dopus::cut_utf8(utf8.substr(0, keep_extension ? dot : utf8.size()),
                                                  kLeafBytes - extension.size()));
        // The cut can leave a dot or space at the end of the stem.
        trim_trailing_dots_and_spaces(stem);
        clean = stem + widen(extension);
    }
    return clean.empty() ? L"preview.bin" : clean;
}

std::wstring local_low_folder() {
    PWSTR path = nullptr;
    std::wstring folder;
    // The shell allocates the path, and it is to be freed whether or not the call succeeds.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &path)) && path) folder = path;
    CoTaskMemFree(path);
    return folder;
}

std::wstring spill_folder() {
    const std::wstring root = local_low_folder();
    // An empty root is passed on as empty; appending to it would name a folder at the root of the
    // current drive.
    return root.empty() ? root : root + L"\\Tarnwick\\preview";
}

int sweep_folder(const std::wstring& folder, FILETIME now) {
    if (folder.empty() || !plain_folder(folder)) return 0;
    const ULONGLONG now_ticks = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    int deleted = 0;
    WIN32_FIND_DATAW found;
    const FolderSearch search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return 0;
    do {
        // Also skips the "." and ".." entries, which are directories.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const ULONGLONG written =
            (ULONGLONG(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        // The first test keeps the unsigned subtraction from wrapping: a file dated one second
        // ahead would otherwise seem immensely old. An age of exactly 24 hours is enough, and only
        // deletions that succeed are counted.
        if (written <= now_ticks && now_ticks - written >= kStaleTicks &&
            DeleteFileW((folder + L"\\" + found.cFileName).c_str()))
            ++deleted;
    } while (FindNextFileW(search.get(), &found));
    return deleted;
}

void sweep_stale_files() {
    const std::wstring root = local_low_folder();
    if (root.empty()) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const int staged = sweep_folder(root + L"\\Tarnwick\\preview", now);
    if (staged > 0) TW_INFO("preview: swept {} stale staged file(s)", staged);
    // Read again so that the second folder is measured from its own start, however long the first
    // sweep took.
    GetSystemTimeAsFileTime(&now);
    const int recordings = sweep_folder(root + L"\\Tarnwick\\recordings", now);
    if (recordings > 0) TW_INFO("preview: swept {} stale scratch recording(s)", recordings);
}

}  // namespace tarnwick::explorer
