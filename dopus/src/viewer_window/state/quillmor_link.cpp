/*
 * Hands a scene to the Quillmor program through files on disk and remembers the choices made for
 * each scene key. find_quillmor reads the program's path and process id from session.txt.
 * send_to_quillmor clears old staging folders, makes a new one, writes the script and still there,
 * then the manifest that names them, and starts the program with the manifest's path. The sends
 * record is a separate text file in the user's application data, which record_quillmor_send
 * rewrites whole from what read_quillmor_sends returns.
 */
#include "viewer_window/state/quillmor_link.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer_base/wide_text.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

// FILETIME counts in steps of 100 ns, so a day is 86400 seconds times 10,000,000.
constexpr uint64_t kDayIn100ns = 864000000000ull;
// Together with the process id it names the staging folders, so two sends of one process, say
// 1234_0 and 1234_1, do not share one.
std::atomic<uint32_t> g_send_counter{0};

std::wstring variable(const wchar_t* name) {
    wchar_t value[260];
    const DWORD n = GetEnvironmentVariableW(name, value, 260);
    // A value of 260 characters or more makes the call return the size needed instead of the
    // length; it is treated like an unset variable rather than cut.
    return n > 0 && n < 260 ? std::wstring(value, n) : std::wstring();
}

std::wstring staging_folder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    return (fs::path(std::wstring(temp, n)) / L"Tarnwick" / L"quillmor").wstring();
}

std::wstring sends_record_path() {
    const std::wstring appdata = variable(L"APPDATA");
    if (appdata.empty()) return {};
    return (fs::path(appdata) / L"Tarnwick" / L"quillmor_sends.txt").wstring();
}

bool write_bytes(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Removes staging folders last written more than a day ago and leaves loose files alone. Younger
// folders stay because a started program may still be reading from them.
void prune_staging(const std::wstring& folder) {
    std::error_code ec;
    FILETIME now_time{};
    GetSystemTimeAsFileTime(&now_time);
    const uint64_t now = (uint64_t(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(it->path().c_str(), GetFileExInfoStandard, &data)) continue;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const uint64_t written = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        // A separate error code, so a folder that cannot be removed does not end the loop, which
        // stops on ec.
        std::error_code gone;
        // The day is added to the written time rather than subtracted from now, so a folder dated
        // in the future gives no unsigned wrap and is kept.
        if (written + kDayIn100ns < now) fs::remove_all(it->path(), gone);
    }
}

// Windows reuses process ids, so a live process is not enough: its image path must also equal the
// program's, compared without regard to case.
bool process_runs_program(uint32_t id, const std::wstring& program) {
    if (id == 0) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!h) return false;
    bool same = false;
    // A zero wait that times out means the process has not ended; an ended one can still be opened
    // while some handle to it exists.
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
        // Large enough for the longest path Windows allows, 32767 characters and the terminator.
        std::vector<wchar_t> image(32768);
        DWORD size = DWORD(image.size());
        if (QueryFullProcessImageNameW(h, 0, image.data(), &size))
            same = lower_wide(std::wstring(image.data(), size)) == lower_wide(program);
    }
    CloseHandle(h);
    return same;
}

}  // namespace

std::wstring quillmor_folder() {
    const std::wstring chosen = variable(L"TARNWICK_QUILLMOR_DIR");
    if (!chosen.empty()) return chosen;
    return (fs::path(variable(L"LOCALAPPDATA")) / L"Quillmor").wstring();
}

QuillmorSession find_quillmor() {
    QuillmorSession session;
    std::ifstream in(fs::path(quillmor_folder()) / L"session.txt", std::ios::binary);
    std::string program, id;
    if (!in || !std::getline(in, program) || !std::getline(in, id)) return session;
    // The file is read in binary, so a CRLF line end leaves its CR on the path.
    if (!program.empty() && program.back() == '\r') program.pop_back();
    session.app_path = widen(program);
    std::error_code ec;
    // The path is already stored in the session at this point, so a caller can get an app_path
    // whose file does not exist.
    if (!fs::exists(session.app_path, ec)) return session;
    uint64_t pid = 0;
    for (const char c : id) {
        // Stops at the first character that is not a digit, so "4120" followed by a CR gives 4120.
        // A line with no leading digits gives 0, which process_runs_program rejects.
        if (c < '0' || c > '9') break;
        pid = pid * 10 + uint64_t(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow and the cast to 32 bits
        // below loses nothing.
        if (pid > 0xFFFFFFFFull) return session;
    }
    session.running = process_runs_program(uint32_t(pid), session.app_path);
    return session;
}

std::string quillmor_manifest(const SendRequest& r, const std::wstring& script_path, const std::wstring& still_path) {
    std::string out = "quillmor-send 1\nscene " + narrow(r.key) + "\nname " + narrow(r.name) + "\n";
    for (const std::wstring& model : r.models) out += "model " + narrow(model) + "\n";
    if (!script_path.empty()) out += "script " + narrow(script_path) + "\n";
    if (!still_path.empty()) out += "still " + narrow(still_path) + "\n";
    return out;
}

// Returns an empty string on success and otherwise the reason as text. It does not wait for the
// program, so the files stay in staging until a later send prunes them.
std::string send_to_quillmor(const std::wstring& program, const SendRequest& request) {
    const std::wstring staging = staging_folder();
    if (!staging.empty()) prune_staging(staging);
    const fs::path folder = fs::path(staging) / (std::to_wstring(GetCurrentProcessId()) + L"_" +
                                                 std::to_wstring(g_send_counter.fetch_add(1)));
    std::error_code ec;
    // The empty check comes first so that no folder is made relative to the current directory.
    // create_directories returns false for a folder that already exists, hence the second test.
    if (staging.empty() || (!fs::create_directories(folder, ec) && !fs::is_directory(folder, ec)))
        return "the folder for the send could not be made";
    const std::wstring base = request.name.empty() ? std::wstring(L"scene") : request.name;
    std::wstring script_path, still_path;
    if (!request.script.empty()) {
        script_path = (folder / (base + L".twds")).wstring();
        if (!write_bytes(script_path, request.script.data(), request.script.size()))
            return "the script could not be written";
    }
    if (!request.still.empty()) {
        still_path = (folder / (base + L".png")).wstring();
        if (!write_bytes(still_path, request.still.data(), request.still.size()))
            return "the still could not be written";
    }
    // Written last, once the script and still it points to are complete.
    const std::wstring manifest = (folder / L"send.manifest").wstring();
    const std::string text = quillmor_manifest(request, script_path, still_path);
    if (!write_bytes(manifest, text.data(), text.size())) return "the manifest could not be written";
    // The program session.txt names runs with its full path as the
    // application name and the manifest as one quoted argument.
    std::wstring line = platform::make_command_line(program, {L"--send", manifest});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return "Quillmor could not be started";
    // Closing the handles does not end the program; it just gives up this process's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    TW_INFO("quillmor: sent {} to Quillmor", narrow(manifest));
    return {};
}

std::map<std::wstring, SendChoices> read_quillmor_sends() {
    std::map<std::wstring, SendChoices> sends;
    const std::wstring path = sends_record_path();
    if (path.empty()) return sends;
    std::ifstream in(fs::path(path), std::ios::binary);
    // A line is the key, a tab and three integers. Lines without the tab or the numbers are
    // skipped, and for a repeated key the last line wins.
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::istringstream numbers(line.substr(tab + 1));
        int a = 0, b = 0, c = 0;
        if (!(numbers >> a >> b >> c)) continue;
        // The numbers are assigned by position, so the field order of SendChoices must match the
        // model, script, still order that record_quillmor_send writes.
        sends[widen(line.substr(0, tab))] = SendChoices{int8_t(a), int8_t(b), int8_t(c)};
    }
    return sends;
}

void record_quillmor_send(const std::wstring& key, SendChoices choices) {
    const std::wstring path = sends_record_path();
    if (path.empty()) return;
    // The whole file is written again from this map, so lines the reader skipped are not carried
    // over.
    std::map<std::wstring, SendChoices> sends = read_quillmor_sends();
    sends[key] = choices;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string text;
    for (const auto& [k, c] : sends)
        text += narrow(k) + "\t" + std::to_string(int(c.model)) + " " + std::to_string(int(c.script)) + " " +
                std::to_string(int(c.still)) + "\n";
    write_bytes(path, text.data(), text.size());
}

}  // namespace tarnwick::dopus
