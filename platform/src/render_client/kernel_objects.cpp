// The kernel objects of the transport (made with the user-only security descriptor):
// the instance names, the two sections and their views, the pipe and the
// events; committing and giving back section memory; closing everything.
#include <windows.h>

#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "../user_only_security.h"
#include "client_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/render_client.h"

namespace tarnwick::platform {

using namespace render_client;

namespace {

// Builds, sizes and closes the objects the client shares with its helper. make_transport_names
// gives each start a new set of names, and create_objects makes everything under them, refusing
// any section, pipe or event that already exists. The sections are only reserved at first; commit
// adds memory as requests need it and records the amount in committed_request_ or
// committed_pixel_, which decommit reads to know what it can give back. close_all is for a
// transport with no operation pending, while leak_all is for one where that cannot be ensured.
std::atomic<uint64_t> instance_counter{0};

}  // namespace

TransportNames make_transport_names() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The counter keeps two calls apart even when they come from one thread within one clock tick.
    const uint64_t n = instance_counter.fetch_add(1);
    const uint64_t value = (uint64_t(counter.QuadPart) * 0x9E3779B97F4A7C15ull) ^
                           (uint64_t(GetCurrentThreadId()) << 32) ^ GetTickCount64() ^ (n * 0x100000001B3ull);
    TransportNames names;
    names.id = std::to_wstring(GetCurrentProcessId()) + L"-";
    wchar_t hex[17];
    // Writes the highest four bits first: i = 0 shifts by 60 and i = 15 by 0, so a value of 0x1f
    // gives fourteen zeros and then "1f".
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(value >> (60 - 4 * i)) & 15];
    hex[16] = 0;
    names.id += hex;
    names.pipe = L"\\\\.\\pipe\\tarnwick-" + names.id;
    names.request_section = L"Local\\tarnwick-req-" + names.id;
    names.pixel_section = L"Local\\tarnwick-px-" + names.id;
    names.cancel_event = L"Local\\tarnwick-cancel-" + names.id;
    return names;
}

// A false return can leave some members already set; start_helper passes the failure to
// fail_start, whose teardown closes them.
bool RenderClient::create_objects() {
    UserOnlySecurity security;
    if (!security.get()) {
        TW_WARN("render: could not build the security descriptor of the transport's objects (GetLastError {})",
                GetLastError());
        return false;
    }
    read_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    write_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!read_event_ || !write_event_) {
        TW_WARN("render: could not create the transport's I/O events (GetLastError {})", GetLastError());
        return false;
    }

    struct SectionPlan {
        const std::wstring* name;
        uint64_t bytes;
        SectionHandle* section;
        MappedView* view;
    } plans[] = {{&names_.request_section, wire::REQUEST_SECTION_BYTES, &request_section_, &request_view_},
                 {&names_.pixel_section, wire::PIXEL_SECTION_BYTES, &pixel_section_, &pixel_view_}};
    for (SectionPlan& plan : plans) {
        // Clears any older error, so that ERROR_ALREADY_EXISTS below can only come from this call.
        SetLastError(0);
        // SEC_RESERVE sets aside the range without backing it with memory. The size is passed in
        // two halves: 6 GiB would go in as 1 and 0x80000000.
        SectionHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, security.get(), PAGE_READWRITE | SEC_RESERVE,
                                                 DWORD(plan.bytes >> 32), DWORD(plan.bytes & 0xFFFFFFFFu),
                                                 plan.name->c_str()));
        const DWORD error = GetLastError();
        if (!section) {
            TW_WARN("render: CreateFileMappingW({}) failed (GetLastError {})", narrow(*plan.name), error);
            return false;
        }
        // Windows returns a valid handle when the name is taken, so testing the handle alone would
        // attach to somebody else's section.
        if (error == ERROR_ALREADY_EXISTS) {
            TW_WARN("render: the shared section {} already exists - refusing to attach to a mapping this client did "
                    "not create (a stale helper from a previous run, or two clients given the same instance id)",
                    narrow(*plan.name));
            return false;
        }
        *plan.section = std::move(section);
    }
    for (SectionPlan& plan : plans) {
        *plan.view = MappedView(MapViewOfFile(plan.section->get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!*plan.view) {
            TW_WARN("render: MapViewOfFile failed (GetLastError {})", GetLastError());
            return false;
        }
    }
    // The counts must be zero before the commit below: with an old, larger count commit would
    // return true without committing anything, and writing the control block would fault.
    committed_request_ = 0;
    committed_pixel_ = 0;
    if (!commit(request_view_.get(), committed_request_, wire::CONTROL_BLOCK_BYTES)) {
        TW_WARN("render: could not commit the control block (GetLastError {})", GetLastError());
        return false;
    }
    // No helper has the section yet: the block is written whole.
    wire::write_control_block(request_view_.get(), wire::initial_control_block());

    // Only local clients, and (checked after the connect) only the helper's process.
    pipe_.reset(CreateNamedPipeW(names_.pipe.c_str(),
                                 PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, 4096, 4096, 0, security.get()));
    if (!pipe_) {
        const DWORD error = GetLastError();
        TW_WARN("render: CreateNamedPipeW({}) failed (GetLastError {}){}", narrow(names_.pipe), error,
                error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY
                    ? " - a pipe of that name already exists; refusing to attach to an instance this client did not "
                      "create"
                    : "");
        return false;
    }
    SetLastError(0);
    cancel_event_.reset(CreateEventW(security.get(), TRUE, FALSE, names_.cancel_event.c_str()));
    if (!cancel_event_ || GetLastError() == ERROR_ALREADY_EXISTS) {
        TW_WARN("render: could not create the cancel event (GetLastError {})", GetLastError());
        return false;
    }
    return true;
}

// Grows only, and counts from the start of the view; committing pages again keeps their contents.
// Windows rounds up to whole pages but the count holds the bytes asked for: from 4096, a want of
// 5000 commits two pages and records 5000. On failure the count is unchanged.
bool RenderClient::commit(uint8_t* view, uint64_t& committed, uint64_t want) {
    if (want <= committed) return true;
    if (!VirtualAlloc(view, SIZE_T(want), MEM_COMMIT, PAGE_READWRITE)) return false;
    committed = want;
    return true;
}

// The pages stay committed and the counts stay as they are, so the sections can be used again
// without a new commit, but what the pages held may be lost.
bool RenderClient::decommit() {
    using DiscardFn = DWORD(WINAPI*)(PVOID, SIZE_T);
    // Looked up once at run time; where the system does not offer the function the pointer is null
    // and MEM_RESET is used instead.
    static const DiscardFn discard = reinterpret_cast<DiscardFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "DiscardVirtualMemory")));
    // Done first, since nothing recorded about earlier uploads can be relied on once the pages are
    // given back.
    uploads_.forget();
    bool ok = true;
    auto give_back = [&](uint8_t* from, uint64_t bytes, const char* what) {
        // Only whole pages beyond the control block can go.
        const uint64_t page = 4096;
        // The start is rounded up and the end down, so a partly covered page is kept: 0x3000 bytes
        // from 0x10040 give 0x11000 to 0x13000. A range that covers no whole page is skipped and
        // counts as success.
        const uintptr_t begin = (uintptr_t(from) + page - 1) & ~uintptr_t(page - 1);
        const uintptr_t end = (uintptr_t(from) + bytes) & ~uintptr_t(page - 1);
        if (end <= begin) return;
        const SIZE_T size = SIZE_T(end - begin);
        if (discard && discard(reinterpret_cast<void*>(begin), size) == ERROR_SUCCESS) return;
        if (VirtualAlloc(reinterpret_cast<void*>(begin), size, MEM_RESET, PAGE_READWRITE)) return;
        TW_WARN("render: could not give back {} bytes of the {} (GetLastError {})", size, what, GetLastError());
        ok = false;
    };
    if (request_view_ && committed_request_ > wire::CONTROL_BLOCK_BYTES)
        give_back(request_view_.get() + wire::CONTROL_BLOCK_BYTES, committed_request_ - wire::CONTROL_BLOCK_BYTES,
                  "request section");
    if (pixel_view_ && committed_pixel_ > 0) give_back(pixel_view_.get(), committed_pixel_, "pixel section");
    return ok;
}

// The pipe must go before stop_helper, because its closing is what tells the helper to exit; the
// other way round, the wait would run out and the helper would be terminated. Views are unmapped
// before their sections are closed. The caller must have settled any pending pipe operation, since
// the flags are simply cleared here.
void RenderClient::close_all() {
    if (pipe_) DisconnectNamedPipe(pipe_.get());
    pipe_.reset();
    stop_helper();
    request_view_.reset();
    pixel_view_.reset();
    request_section_.reset();
    pixel_section_.reset();
    cancel_event_.reset();
    read_event_.reset();
    write_event_.reset();
    committed_request_ = committed_pixel_ = 0;
    uploads_.forget();
    abandoned_id_ = 0;
    read_outstanding_ = false;
    connect_pending_ = false;
}

// Gives every object up without closing or unmapping it: a read the kernel
// may still complete must find its pipe, buffer and views where they were.
void RenderClient::leak_all() {
    // The helper is not stopped either: its handle is given up without a wait or a termination.
    static_cast<void>(io_.release());
    pipe_.release();
    process_.release();
    thread_.release();
    request_view_.release();
    pixel_view_.release();
    request_section_.release();
    pixel_section_.release();
    cancel_event_.release();
    read_event_.release();
    write_event_.release();
}

}  // namespace tarnwick::platform
