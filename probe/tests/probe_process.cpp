/*
 * Starts the probe or another program as a child process, hands back its exit code and both output
 * streams, and decodes PNG pictures. run_probe only locates the executable and builds the command
 * line; run_program starts, waits and collects. The streams go through files rather than pipes, so
 * a talkative child cannot block on a full pipe while the parent waits. read_png answers a failed
 * check with an empty Png, which a caller sees as width 0.
 */
#include "probe_process.h"

#include <windows.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"
#include "test_support.h"

namespace probe_test {
namespace {

std::filesystem::path own_folder() {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

HANDLE inheritable_file(const std::filesystem::path& path) {
    // TRUE makes the handle inheritable; together with CreateProcessW's own inherit flag it lets
    // the child write to this file.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::string read_text(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = tw_test::read_all(path);
    return std::string(bytes.begin(), bytes.end());
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int paeth(int a, int b, int c) {
    // With a = 10, b = 20, c = 12 the estimate p is 18, the distances are 8, 2 and 6, and b wins.
    // Ties go to a, then b, as PNG demands.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

}  // namespace

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ProbeRun run_probe(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    const std::filesystem::path exe = own_folder() / "tarnwick_probe.exe";
    std::vector<std::wstring> wide_args;
    for (const std::string& arg : args) wide_args.push_back(tarnwick::widen(arg));
    return run_program(exe, tarnwick::platform::make_command_line(exe.wstring(), wide_args), folder);
}

ProbeRun run_program(const std::filesystem::path& exe, std::wstring line, const std::filesystem::path& folder) {
    tw_test::TempDir streams;
    HANDLE out = inheritable_file(streams / "out.txt");
    HANDLE err = inheritable_file(streams / "err.txt");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    ProbeRun run;
    const std::wstring cwd = folder.empty() ? std::wstring() : folder.wstring();
    // CreateProcessW may write into the command line, so it gets the function's own copy.
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(pi.hProcess, &code);
        run.exit_code = code;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        run.err = "CreateProcessW failed";
    }
    // Closed before reading: a reader that does not share write access could not open the files
    // while these handles exist.
    CloseHandle(out);
    CloseHandle(err);
    run.out = read_text(streams / "out.txt");
    // Appended, so that the message of a failed start is kept.
    run.err += read_text(streams / "err.txt");
    return run;
}

ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    // run_program passes no environment block, so children started from now on inherit this value.
    SetEnvironmentVariableW(name, value);
}
ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), nullptr); }

Png read_png(const std::filesystem::path& path) {
    const std::vector<uint8_t> file = tw_test::read_all(path);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return {};
    Png png;
    std::vector<uint8_t> idat;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(&file[at]);
        // The loop condition keeps at + 12 within the file, so this subtraction cannot wrap. The
        // 12 bytes are length, type and checksum, 4 each.
        if (length > file.size() - at - 12) return {};
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // The length test comes first, so that bytes 8 and 9 exist: the bit depth and the
            // colour type, where 6 is RGBA.
            if (length != 13 || data[8] != 8 || data[9] != 6) return {};
            png.width = be32(data);
            png.height = be32(data + 4);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.insert(idat.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) return {};
    const size_t stride = size_t(png.width) * 4;
    // One filter byte precedes each row: 64 x 64 pixels unpack to (256 + 1) * 64 = 16448 bytes.
    std::vector<uint8_t> raw((stride + 1) * png.height);
    uLongf raw_size = uLongf(raw.size());
    if (uncompress(raw.data(), &raw_size, idat.data(), uLong(idat.size())) != Z_OK || raw_size != raw.size())
        return {};
    png.rgba.assign(stride * png.height, 0);
    for (uint32_t y = 0; y < png.height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* row = &png.rgba[y * stride];
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            // The decoded bytes to the left, above and above left, a pixel being 4 bytes; outside
            // the picture they count as 0.
            const int a = x >= 4 ? row[x - 4] : 0, b = up ? up[x] : 0, c = (up && x >= 4) ? up[x - 4] : 0;
            int v = in[x];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: v += paeth(a, b, c); break;
                default: return {};
            }
            // Filters add modulo 256: 250 + 10 is stored as 4.
            row[x] = uint8_t(v);
        }
    }
    return png;
}

}  // namespace probe_test
