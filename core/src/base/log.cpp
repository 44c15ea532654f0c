/*
 * Sends log records to the registered sinks and counts exceptions caught at named sites. log_write
 * and log_notice build a record and pass it to dispatch while holding the logger's mutex, so
 * records reach the sinks one at a time. note_boundary_exception keeps its counts in a separate
 * table under its own mutex and reports through the ordinary log. The logging calls swallow their
 * own exceptions, so they can be used inside catch blocks.
 */
#include "tarnwick/base/log.h"
#include "tarnwick/base/type_name.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>

#include "tarnwick/base/sys.h"

namespace tarnwick {
namespace {

// Created on first use, so any static constructor may log before main.
struct Logger {
    // Guards both fields below. It is held while sinks write and is not recursive, so a sink must
    // not call back into the log.
    std::mutex mutex;
    std::vector<std::unique_ptr<LogSink>> sinks;
    int32_t threshold = log_info;
};
Logger& the_logger() {
    static Logger instance;
    return instance;
}

struct BoundaryEntry {
    // Compared by address and not copied, so a site must be a string that outlives the table, such
    // as a literal.
    const char* site = nullptr;
    uint64_t count = 0;
};
struct BoundaryTable {
    std::mutex mutex;
    BoundaryEntry entries[32] = {};
};
BoundaryTable& the_boundaries() {
    static BoundaryTable instance;
    return instance;
}

// The caller holds the logger's mutex. All sinks get the same record object in turn, in the order
// they were added.
void dispatch(Logger& logger, LogRecord& record) {
    for (auto& sink : logger.sinks) {
        try {
            sink->write(record);
        } catch (...) {
            // A failing sink loses this record; the others still get it.
        }
    }
}

}  // namespace

std::string demangled_type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        std::string name(demangled);
        // __cxa_demangle allocates its result with malloc, so it is released with free and not
        // with delete.
        std::free(demangled);
        return name;
    }
    std::free(demangled);
    return type.name();
}

int32_t log_threshold() {
    Logger& logger = the_logger();
    std::lock_guard lock(logger.mutex);
    return logger.threshold;
}

void set_log_threshold(int32_t level) {
    Logger& logger = the_logger();
    std::lock_guard lock(logger.mutex);
    logger.threshold = level;
}

void add_log_sink(std::unique_ptr<LogSink> sink) {
    Logger& logger = the_logger();
    if (!sink) return;
    std::lock_guard lock(logger.mutex);
    logger.sinks.push_back(std::move(sink));
}

// Folds the thread id into 16 bits with an FNV-1a hash over its four bytes, lowest first. Two
// threads can share a tag, so it helps in reading a log but does not identify a thread.
uint32_t log_thread_tag() {
    const uint32_t id = sys_thread_id();
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (id >> (8 * i)) & 0xFF;
        hash *= 1099511628211ull;
    }
    return uint32_t(hash & 0xFFFF);
}

void log_write(int32_t level, const char* file, int32_t line, std::string text) {
    Logger& logger = the_logger();
    try {
        std::lock_guard lock(logger.mutex);
        // Checked under the same lock as the dispatch, so once set_log_threshold returns, no
        // record below the new level is sent out.
        if (level < logger.threshold) return;
        LogRecord record{level, std::move(text), file, line, log_thread_tag(), sys_time_ticks()};
        dispatch(logger, record);
    } catch (...) {
        // Logging never fails visibly.
    }
}

// Reaches the sinks at every threshold except log_off, though its record is marked as log_info.
void log_notice(const char* file, int32_t line, std::string text) {
    Logger& logger = the_logger();
    try {
        std::lock_guard lock(logger.mutex);
        if (logger.threshold == log_off) return;
        LogRecord record{log_info, std::move(text), file, line, log_thread_tag(), sys_time_ticks()};
        dispatch(logger, record);
    } catch (...) {
    }
}

std::string describe_current_exception() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "no active exception";
    try {
        // Rethrowing is the way to get at the type of an exception held only by pointer; the
        // handlers below then sort it.
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return demangled_type_name(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "a non-std exception";
    }
}

// Call it from within a catch block, since the text comes from the exception being handled.
void note_boundary_exception(const char* site, const char* detail) {
    try {
        const std::string description = describe_current_exception();
        uint64_t count = 1;
        {
            BoundaryTable& boundaries = the_boundaries();
            std::lock_guard lock(boundaries.mutex);
            BoundaryEntry* match = nullptr;
            for (auto& entry : boundaries.entries) {
                if (entry.site == site) { match = &entry; break; }
                // Slots fill from the front and are never freed, so an empty one proves that the
                // site is not yet in the table. Once all 32 are taken, a new site finds no match,
                // its count stays 1 and each of its exceptions is logged.
                if (!entry.site) { entry.site = site; match = &entry; break; }
            }
            if (match) count = ++match->count;
        }
        // True for powers of two only: a site logs its 1st, 2nd, 4th, 8th exception and so on, so
        // a repeated failure cannot flood the log. For 6, 6 & 5 is 4, and nothing is logged. The
        // table's lock is already released here, so the two mutexes are never held together.
        if ((count & (count - 1)) == 0)
            log_line(log_warn, log_file_name(__FILE__), __LINE__,
                     "boundary: {} caught {} ({}); {} so far at this site", site ? site : "",
                     description, detail ? detail : "", count);
    } catch (...) {
    }
}

}  // namespace tarnwick
