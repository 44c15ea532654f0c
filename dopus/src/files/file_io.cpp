/*
 * Serves reads as either a mapping or a copied prefix, and saves files by replacing them whole
 * through replace_file. read_file_bytes chooses the route, and FileBytes::view hides which one was
 * taken. Exceptions in the reading, writing and path functions end as an empty result, false or a
 * placeholder.
 */
#include "tarnwick/viewer/file_io.h"

#include <filesystem>
#include <string_view>

#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/library.h"

namespace tarnwick::dopus {

// The span borrows from this object and must not outlive it. The limit is compared at 64 bits
// before it is narrowed, so the cast cannot lose anything.
std::span<const uint8_t> FileBytes::view() const {
    std::span<const uint8_t> all = mapped ? mapping.bytes() : std::span<const uint8_t>(bytes);
    if (limit < all.size()) all = all.first(size_t(limit));
    return all;
}

FileBytes read_file_bytes(const wchar_t* path, uint64_t cap) {
    FileBytes out;
    try {
        if (!path || cap == 0) return out;
        out.limit = cap;
        std::wstring resolved;
        if (is_library_reference(path)) {
            std::string reason;
            resolved = resolve_library_piece(path, reason);
            if (resolved.empty()) {
                TW_WARN("dopus: {}: {}", printable_path(path), reason);
                return out;
            }
            // From here on path points into resolved, which is why that string is declared at
            // function level.
            path = resolved.c_str();
        }
        // Only a capped read off a fixed drive is copied. A whole-file request is mapped wherever
        // the file lies, so its pages are fetched on access and a drive that vanishes shows up
        // then.
        if (cap != whole_file && !platform::is_on_fixed_drive(path)) {
            out.bytes = read_file_prefix(path, cap);
            out.mapped = false;
            return out;
        }
        auto opened = platform::MappedFile::open(path);
        if (!opened.ok()) {
            TW_DEBUG("dopus: cannot open {}: {}", printable_path(path), opened.error());
            return out;
        }
        out.mapping = std::move(opened.value());
        out.mapped = true;
    } catch (...) {
        out = FileBytes{};
    }
    return out;
}

std::vector<uint8_t> read_file_prefix(const wchar_t* path, uint64_t length) {
    try {
        // Building a filesystem path from a null pointer is undefined, so the catch below could
        // not be relied on for it.
        if (!path) return {};
        Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(path), length);
        return bytes.ok() ? std::move(bytes.value()) : std::vector<uint8_t>{};
    } catch (...) {
        return {};
    }
}

bool write_file_atomic(const std::wstring& path, std::span<const uint8_t> bytes, bool quiet) {
    try {
        if (path.empty()) return false;
        const std::string shown = printable_path(path.c_str());
        // Checked before replace_file is called, so an oversized save leaves the disk untouched.
        if (bytes.size() > write_ceiling) {
            if (!quiet)
                TW_WARN("dopus: {} not saved - {} bytes is past the {} byte ceiling", shown, bytes.size(),
                        write_ceiling);
            return false;
        }
        const std::filesystem::path target(path);
        const ReplaceOutcome outcome =
            replace_file(target, bytes, [&target] { return !forced_write_failure(target); });
        if (outcome.ok()) return true;
        if (quiet) return false;
        TW_WARN("dopus: {} not saved - {}", shown, replace_failure_text(outcome, bytes.size()));
        return false;
    } catch (...) {
        return false;
    }
}

std::string printable_path(const wchar_t* path) {
    try {
        if (!path || !*path) return {};
        std::string out = narrow(path);
        // A path that is not empty but converts to nothing gets the placeholder, so a message
        // still shows that there was one.
        return out.empty() ? std::string("<unprintable path>") : out;
    } catch (...) {
        return "<unprintable path>";
    }
}

std::string folder_of_utf8(const wchar_t* path) {
    try {
        if (!path || !*path) return {};
        return folder_of(narrow(path));
    } catch (...) {
        return {};
    }
}

// Polls without waiting; a null handle counts as not signalled.
bool is_signalled(HANDLE handle) { return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

}  // namespace tarnwick::dopus
