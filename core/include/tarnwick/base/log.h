// The process-wide logger: levelled lines with a `{}` format, handed to the
// installed sinks under one mutex. Writing a line never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tarnwick {

enum LogLevel : int32_t {
    log_trace = 0,
    log_debug = 1,
    log_info = 2,
    log_warn = 3,
    log_error = 4,
    log_fatal = 5,
    log_off = 6,  // threshold only: nothing is written
};

// What every sink receives.
struct LogRecord {
    int32_t level = log_info;
    std::string text;
    const char* file = nullptr;  // may be null
    int32_t line = 0;
    uint32_t thread_tag = 0;  // 16-bit hash of the system thread id
    int64_t time = 0;         // 100 ns ticks since 1970-01-01 UTC
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called under the logger mutex, one record at a time; must not log.
    virtual void write(const LogRecord& record) = 0;
};

int32_t log_threshold();
void set_log_threshold(int32_t level);
// Takes ownership; a null sink is ignored. Sinks live until process exit.
void add_log_sink(std::unique_ptr<LogSink> sink);

// Writes `text` when `level` reaches the threshold.
void log_write(int32_t level, const char* file, int32_t line, std::string text);
// INFO line that ignores the threshold unless logging is off (start-up banners).
void log_notice(const char* file, int32_t line, std::string text);

// Thread tag of the calling thread: FNV-1a of its 32-bit id, low 16 bits.
uint32_t log_thread_tag();

// Reports an exception caught by the catch-all of a named boundary on its
// 1st, 2nd, 4th, 8th ... occurrence at that site. `site` is told apart by
// pointer identity.
void note_boundary_exception(const char* site, const char* detail);
// "no active exception", "<type>: <what>" or "a non-std exception".
std::string describe_current_exception();

// False when a replacement field of `format` asks for a width, precision or
// argument index above 4096: such a field would make the formatter build a
// string of that size (a width of a billion takes a gigabyte and seconds).
constexpr bool log_format_is_bounded(std::string_view format) {
    bool in_field = false;
    uint64_t number = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (!in_field) {
            if (c == '{') {
                if (i + 1 < format.size() && format[i + 1] == '{') ++i;
                else in_field = true;
            }
            continue;
        }
        if (c >= '0' && c <= '9') {
            number = number * 10 + uint64_t(c - '0');
            if (number > 4096) return false;
            continue;
        }
        number = 0;
        if (c == '}') in_field = false;
    }
    return true;
}

template <typename... Args>
void log_line(int32_t level, const char* file, int32_t line, std::string_view format,
              const Args&... args) {
    if (level < log_threshold()) return;
    std::string text;
    try {
        text = log_format_is_bounded(format) ? fmt::vformat(format, fmt::make_format_args(args...))
                                             : std::string("<formatting failed>");
    } catch (...) {
        text = "<formatting failed>";
    }
    log_write(level, file, line, std::move(text));
}

template <typename... Args>
void log_notice_line(const char* file, int32_t line, std::string_view format,
                     const Args&... args) {
    std::string text;
    try {
        text = log_format_is_bounded(format) ? fmt::vformat(format, fmt::make_format_args(args...))
                                             : std::string("<formatting failed>");
    } catch (...) {
        text = "<formatting failed>";
    }
    log_notice(file, line, std::move(text));
}

// The call site's file name without its folders.
constexpr const char* log_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace tarnwick

#define TW_LOG(level, ...) \
    ::tarnwick::log_line((level), ::tarnwick::log_file_name(__FILE__), __LINE__, __VA_ARGS__)
#define TW_TRACE(...) TW_LOG(::tarnwick::log_trace, __VA_ARGS__)
#define TW_DEBUG(...) TW_LOG(::tarnwick::log_debug, __VA_ARGS__)
#define TW_INFO(...) TW_LOG(::tarnwick::log_info, __VA_ARGS__)
#define TW_WARN(...) TW_LOG(::tarnwick::log_warn, __VA_ARGS__)
#define TW_ERROR(...) TW_LOG(::tarnwick::log_error, __VA_ARGS__)
#define TW_NOTICE(...) \
    ::tarnwick::log_notice_line(::tarnwick::log_file_name(__FILE__), __LINE__, __VA_ARGS__)
