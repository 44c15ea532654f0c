// Crash reports: one short JSON file when the process dies of an unhandled
// structured exception that passes through this module, written only with
// the user's consent. A report names the build's version, the host program,
// the Windows version, the GPU, the faulting module and offset, the stack as
// module-and-offset lines, and the extension and size of the file being
// shown; never a memory dump, a path or file content. At most five reports
// are kept; the next process that installs the reporter with consent sends
// them, and deletes each one the endpoint accepted.
//
// Everything is process-wide state behind plain functions: the crash filter
// runs while the process is dying and writes from fixed static buffers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// Once per process; later calls do nothing. Never throws.
void install_crash_reporter();
// Waits up to 12 s for the upload thread and puts the previous filter back.
void uninstall_crash_reporter();

// The file the viewer starts to show (null or size 0 when none): only its
// extension and size reach a report.
void crash_note_current_file(const wchar_t* path, uint64_t bytes);
// The render helper's device, once it is known.
void crash_note_gpu(std::string_view gpu, std::string_view driver);

// True when this process runs below medium integrity (a sandboxed preview
// host): it may write under LocalLow only.
bool process_is_low_integrity();

// APPDATA\Tarnwick; without APPDATA, LOCALAPPDATA\..\LocalLow\Tarnwick;
// empty when neither is set.
std::wstring crash_data_folder();
// Where this process writes its reports: the data folder's "crash-reports",
// or at low integrity (`low_integrity`, by default this process's own) the
// LocalLow one, the only place such a process may write. Empty when unknown.
std::wstring crash_reports_folder();
std::wstring crash_reports_folder(bool low_integrity);
// Every folder reports may lie in (roaming and LocalLow), for the uploader.
std::vector<std::wstring> crash_report_folders();
// The names of the "*.json" files in `folder`, in name order; empty when
// there are none or the folder cannot be read.
std::vector<std::wstring> crash_report_names(const std::wstring& folder);
// Deletes all but the five greatest names of "*.json" in `folder`.
void prune_crash_reports(const std::wstring& folder);

// The report for `pointers` into `buffer`: the bytes written (at most
// `capacity`), 0 for no report (no buffer, or no frame of the stack lies in
// this module).
size_t format_crash_report(char* buffer, size_t capacity, EXCEPTION_POINTERS* pointers);

// True when the fault address of `pointers` or a return address of its
// stack lies in the module that holds this code: a fault of the host program
// or of another library is not ours to write up.
bool crash_in_this_module(EXCEPTION_POINTERS* pointers);
// The stack of `pointers` as lines "  #NN module!symbol+0xOFFSET" (DbgHelp's
// symbol, loaded on first use) or "  #NN module+0xOFFSET" ending in CR LF,
// into `buffer` (cut at whole lines, zero-terminated); the bytes written.
size_t format_crash_stack(char* buffer, size_t capacity, EXCEPTION_POINTERS* pointers);
// For a handler called by the C runtime (an abort signal), which every
// module of the process shares: the calling thread's stack is walked, the
// frames of this module at its top (the handler's own) are passed over, and
// the answer is true when a deeper frame lies in this module, that is when
// this module's code led to the call.
bool current_stack_in_this_module();
// The calling thread's stack as format_crash_stack writes it (its top lines
// are the calling handler's own frames).
size_t format_current_stack(char* buffer, size_t capacity);
// Keeps the module that holds this code loaded until the process ends: a
// library whose handlers were armed in a host's process must not unload.
void pin_this_module();

// Consent. The per-user file (the data folder's "crash-consent.txt") decides
// whenever it exists; without it the machine-wide one under PROGRAMDATA is
// the default, but only when its folder is owned by Administrators or
// SYSTEM (a folder any user could have made says nothing). A file says yes
// when its first byte is "1".
bool crash_consent_given();
// Writes "1" or "0" into the per-user file; true when it now holds the new
// value, which is then the effective choice of this process too.
bool set_crash_consent(bool on);
std::wstring crash_consent_path();

// The endpoint's host; reports go by POST to https://<host>/crash.
inline constexpr const wchar_t* CRASH_REPORT_HOST = L"crash-reports.tarnwick.app";

// Sends one report; the HTTP status of the answer, 0 when none came (no
// WinHTTP, no network, a time-out, a refused connection or certificate).
// `port` is for a local test server; reports go to 443.
uint32_t post_crash_report(const uint8_t* body, size_t length, const wchar_t* host = CRASH_REPORT_HOST,
                           uint16_t port = 443);

// What sends the reports; post_crash_report unless a test put its own.
using CrashPoster = uint32_t (*)(const uint8_t* body, size_t length);
void set_crash_poster(CrashPoster poster);  // null: post_crash_report
// One pass of the uploader: with consent, every report of every report
// folder, in name order, is sent (its first 16 KiB) and deleted when the
// answer is 2xx; the others stay for the next start (pruning caps them).
void send_crash_reports();
// The upload thread started by install_crash_reporter with a counted
// reference on this module: send_crash_reports, then the reference goes.
DWORD WINAPI upload_crash_reports(void* module);

// WinHTTP loaded at run time; the holder frees the library.
struct WinHttpTable {
    HMODULE module = nullptr;
    FARPROC open = nullptr;
    FARPROC connect = nullptr;
    FARPROC open_request = nullptr;
    FARPROC send_request = nullptr;
    FARPROC receive_response = nullptr;
    FARPROC set_timeouts = nullptr;
    FARPROC close_handle = nullptr;
    // Optional.
    FARPROC query_headers = nullptr;
    FARPROC query_data_available = nullptr;
    FARPROC read_data = nullptr;
    FARPROC write_data = nullptr;
    FARPROC set_option = nullptr;
    FARPROC set_status_callback = nullptr;

    WinHttpTable() = default;
    ~WinHttpTable();
    WinHttpTable(const WinHttpTable&) = delete;
    WinHttpTable& operator=(const WinHttpTable&) = delete;
};
// True when winhttp.dll loaded and the seven required entry points exist.
bool load_winhttp(WinHttpTable& table);

}  // namespace tarnwick::platform
