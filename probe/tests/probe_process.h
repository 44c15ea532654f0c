// Running the built probe as a child process, and reading back the PNGs it
// writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace probe_test {

struct ProbeRun {
    unsigned long exit_code = 0xFFFFFFFF;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Starts tarnwick_probe.exe (found beside the test program) with the UTF-8
// arguments, in `folder` when given, and waits for it. Standard output and
// error go to files in a private folder and are read back afterwards.
ProbeRun run_probe(const std::vector<std::string>& args, const std::filesystem::path& folder = {});

// The same for any program and a whole command line.
ProbeRun run_program(const std::filesystem::path& exe, std::wstring line, const std::filesystem::path& folder = {});

// Sets an environment variable for the children started while it lives.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value);
    ~ScopedEnv();

private:
    std::wstring name_;
};

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, rows top first
};

// An 8-bit RGBA PNG as the probe writes it; empty on anything else.
Png read_png(const std::filesystem::path& path);

// A UTF-8 text of a path, for the child's command line.
std::string utf8(const std::filesystem::path& path);

}  // namespace probe_test
