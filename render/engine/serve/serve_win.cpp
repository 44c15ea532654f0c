// The serve mode's Windows transport: the client's message pipe, its two
// SEC_RESERVE sections mapped whole, the cancel event, and the helper log.
#include <windows.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "engine/serve/serve.h"
#include "gpu/present.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/win_handles.h"

namespace tarnwick::render {

namespace {

// Bytes of the mapped view at `base`: its regions share the allocation base.
// With `committed_only`, the committed bytes from the start up to the first
// page that is not.
uint64_t view_bytes(const uint8_t* base, bool committed_only) {
    uint64_t total = 0;
    for (;;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(base + total, &info, sizeof info) != sizeof info) break;
        if (info.AllocationBase != base) break;
        if (committed_only && (info.State != MEM_COMMIT || (info.Protect & (PAGE_READWRITE | PAGE_READONLY)) == 0 ||
                               (info.Protect & PAGE_GUARD) != 0))
            break;
        const uint64_t region_end = uint64_t(static_cast<const uint8_t*>(info.BaseAddress) - base) + info.RegionSize;
        if (region_end <= total) break;
        total = region_end;
    }
    return total;
}

// The process that started this one, from the system's process list; 0 when
// it cannot be told.
DWORD parent_process_id() {
    const SnapshotHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    return parent;
}

class Win_Transport final : public Serve_Transport {
public:
    explicit Win_Transport(const Helper_Io& io) : io_(io) {}

    int open(const Serve_Options& options) {
        // Identification only: the client may learn who connected, but can
        // never act as this process.
        pipe_.reset(CreateFileW(widen(options.pipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!pipe_) {
            io_.err(fmt::format("serve: could not open {} (GetLastError {})\n", options.pipe, GetLastError()));
            return Exit_Transport;
        }
        // Only the process that started this helper may serve its pipe: a
        // pipe of that name made by anyone else is not our client.
        ULONG server = 0;
        const BOOL known = GetNamedPipeServerProcessId(pipe_.get(), &server);
        const DWORD parent = parent_process_id();
        if (!known || parent == 0 || server != parent) {
            io_.err(fmt::format("serve: {} is served by {}, not by the process that started this helper ({}); "
                                "refusing it\n",
                                options.pipe, known ? fmt::format("process {}", server) : "an unknown process",
                                parent ? fmt::format("process {}", parent) : "unknown"));
            return Exit_Transport;
        }
        // Frames are presented only into windows of the pipe's peer.
        set_present_owner_process(uint32_t(server));
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr)) {
            io_.err(fmt::format("serve: SetNamedPipeHandleState failed ({})\n", GetLastError()));
            return Exit_Transport;
        }
        request_mapping_.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, widen(options.request_section).c_str()));
        if (request_mapping_)
            pixel_mapping_.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, widen(options.pixel_section).c_str()));
        if (!request_mapping_ || !pixel_mapping_) {
            io_.err(fmt::format("serve: could not open the shared sections (GetLastError {})\n", GetLastError()));
            return Exit_Transport;
        }
        request_view_ = MappedView(MapViewOfFile(request_mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (request_view_) pixel_view_ = MappedView(MapViewOfFile(pixel_mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!request_view_ || !pixel_view_) {
            io_.err(fmt::format("serve: could not map the shared sections (GetLastError {})\n", GetLastError()));
            return Exit_Transport;
        }
        pixel_bytes_ = view_bytes(pixel_view_.get(), false);

        if (readable_request_bytes() < wire::CONTROL_BLOCK_BYTES) {
            io_.err(fmt::format("serve: the control block is not committed ({} readable bytes of {})\n",
                                readable_request_bytes(), wire::CONTROL_BLOCK_BYTES));
            return Exit_Transport;
        }
        uint8_t head[16];
        std::memcpy(head, request_view_.get(), sizeof head);
        if (const std::string refusal = control_block_refusal(std::span<const uint8_t, 16>(head)); !refusal.empty()) {
            io_.err(refusal);
            return Exit_Transport;
        }
        // Kept for the life of the process; cancellation goes through the
        // cancel word, so a failure here changes nothing.
        cancel_event_.reset(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, widen(options.cancel_event).c_str()));
        return Exit_Ok;
    }

    Read read_message(uint8_t (&buffer)[CONTROL_FRAME_BYTES], uint32_t& length) override {
        DWORD got = 0;
        length = 0;
        if (ReadFile(pipe_.get(), buffer, CONTROL_FRAME_BYTES, &got, nullptr)) {
            length = got;
            return Read::Message;
        }
        return GetLastError() == ERROR_MORE_DATA ? Read::Too_Long : Read::Closed;
    }

    bool write_message(std::span<const uint8_t> bytes) override {
        DWORD written = 0;
        return WriteFile(pipe_.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    }

    uint8_t* request_view() override { return request_view_.get(); }
    uint64_t readable_request_bytes() override { return view_bytes(request_view_.get(), true); }
    uint8_t* pixel_view() override { return pixel_view_.get(); }
    uint64_t pixel_section_bytes() override { return pixel_bytes_; }

    bool commit_pixels(uint64_t bytes) override {
        if (bytes > pixel_bytes_ || !VirtualAlloc(pixel_view_.get(), SIZE_T(bytes), MEM_COMMIT, PAGE_READWRITE)) {
            io_.err(fmt::format("serve: could not commit {} bytes of the pixel section (GetLastError {})\n", bytes,
                                bytes > pixel_bytes_ ? DWORD(ERROR_INVALID_PARAMETER) : GetLastError()));
            return false;
        }
        return true;
    }

    void sleep_ms(uint32_t ms) override { Sleep(ms); }

private:
    const Helper_Io& io_;
    // Declared before the views, so the views are unmapped first.
    PipeHandle pipe_;
    SectionHandle request_mapping_;
    SectionHandle pixel_mapping_;
    EventHandle cancel_event_;
    MappedView request_view_;
    MappedView pixel_view_;
    uint64_t pixel_bytes_ = 0;
};

}  // namespace

bool open_helper_log() {
    const DWORD need = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (need <= 1) return false;
    std::wstring root(need, L'\0');
    root.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", root.data(), need));
    if (root.empty()) return false;
    const std::wstring folder = root + L"\\Tarnwick";
    const std::wstring logs = folder + L"\\logs";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(logs.c_str(), nullptr);
    FileHandle file(CreateFileW((logs + L"\\helper.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const int fd = _open_osfhandle(intptr_t(file.get()), _O_APPEND | _O_BINARY | _O_WRONLY);
    if (fd < 0) return false;
    file.release();  // the descriptor owns it now
    std::fflush(stderr);
    // Descriptor 2 becomes the file; on failure standard error stays as it was.
    if (_dup2(fd, 2) != 0) {
        _close(fd);
        return false;
    }
    _close(fd);
    SetStdHandle(STD_ERROR_HANDLE, HANDLE(_get_osfhandle(2)));
    return true;
}

std::string serve_local_time() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return fmt::format("{:4d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d}", t.wYear, t.wMonth, t.wDay, t.wHour,
                       t.wMinute, t.wSecond, t.wMilliseconds);
}

uint32_t serve_process_id() { return GetCurrentProcessId(); }

std::unique_ptr<Serve_Transport> open_serve_transport(const Serve_Options& options, const Helper_Io& io,
                                                      int& exit_code) {
    auto transport = std::make_unique<Win_Transport>(io);
    exit_code = transport->open(options);
    if (exit_code != Exit_Ok) return nullptr;
    return transport;
}

void end_process_now(int code) {
    // The pool's workers end first, as at the entry's return: the exit
    // would cut them off wherever they are.
    end_program_threads();
    std::fflush(stderr);
    ExitProcess(UINT(code));
}

}  // namespace tarnwick::render
