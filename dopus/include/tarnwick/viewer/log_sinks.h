// The viewer hosts' log sinks (a rotating file under the local data folder
// and the debugger output) and the log configuration around them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

inline constexpr uint64_t log_rotate_bytes = 1048576;

// Appends each record to "<root>\Tarnwick\logs\tarnwick.log", opening and
// closing the file per record so that several processes can share it; at
// 1 MiB the file is renamed to "tarnwick.log.1". An empty path does nothing.
class RotatingFileSink : public LogSink {
public:
    RotatingFileSink();
    explicit RotatingFileSink(std::wstring path) : path_(std::move(path)) {}
    void write(const LogRecord& record) override;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// "[Tarnwick] [LEVEL] text\n" to OutputDebugStringA.
class DebugStringSink : public LogSink {
public:
    using Output = void (*)(const char* line);
    // `output` receives each line in place of OutputDebugStringA (for tests:
    // a debugger's view of the lines is not there to read back).
    explicit DebugStringSink(Output output = nullptr) : output_(output) {}
    void write(const LogRecord& record) override;

private:
    Output output_;
};

// Overrides the local data root for the whole process (the Explorer
// extension sets its low-integrity folder). Sinks made later use it.
void set_local_data_folder(std::wstring folder);
// The override, else LOCALAPPDATA when 1 to 259 characters long, else empty.
std::wstring local_data_folder();
// root + "\Tarnwick\logs"; false when there is no root.
bool log_folder(std::wstring& out);
// log folder + "\tarnwick.log", or empty.
std::wstring log_file_path();
// Creates every folder along the path, ignoring errors.
void create_folders(const std::wstring& path);

std::unique_ptr<LogSink> make_rotating_file_sink();
std::unique_ptr<LogSink> make_debug_string_sink();

// Overwrites `level` from TARNWICK_LOG_LEVEL ("off", "trace", "debug",
// "info", "warn", "error"; exact, lower case); anything else leaves it.
void log_level_from_environment(int32_t& level);
// "TRACE" ... "FATAL" for 0-5, "?" otherwise.
const char* log_level_name(int32_t level);
const char* build_kind();

// Formats a record as the file sink writes it, without the line feed.
std::string format_log_line(const LogRecord& record);

}  // namespace tarnwick::dopus
