#include "tarnwick/platform/mapped_file.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tarnwick::platform {
namespace {

constexpr uint64_t map_threshold = 65536;
constexpr DWORD read_chunk = 1u << 20;
constexpr uint64_t drop_step = 1u << 20;

ErrorText with_last_error(const char* text) {
    const DWORD code = GetLastError();
    return ErrorText{std::string(text) + " (GetLastError=" + std::to_string(code) + ")"};
}

// Reads one byte of the view without letting an in-page error fault the
// process: ReadProcessMemory on our own address space pages the byte in and
// fails cleanly when the backing storage has gone away.
bool probe_byte(const uint8_t* address) {
    uint8_t byte = 0;
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), address, &byte, 1, &got) && got == 1;
}

Result<std::vector<uint8_t>> read_whole(HANDLE file, uint64_t size) {
    std::vector<uint8_t> bytes(size_t(size), 0);
    uint64_t done = 0;
    while (done < size) {
        const DWORD want = DWORD(std::min<uint64_t>(size - done, read_chunk));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0)
            return error_text("MappedFile::open: ReadFile failed partway through the file");
        done += got;
    }
    return bytes;
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    close();
    mapping_ = std::move(other.mapping_);
    view_ = std::move(other.view_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    dropped_ = std::exchange(other.dropped_, 0);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    other.bytes_.shrink_to_fit();
    return *this;
}

void MappedFile::close() {
    view_.reset();
    mapping_.reset();
    data_ = nullptr;
    size_ = 0;
    dropped_ = 0;
    std::vector<uint8_t>().swap(bytes_);
}

void MappedFile::drop_pages_before(uint64_t offset) {
    if (!is_mapped()) return;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const uint64_t page = system.dwPageSize ? system.dwPageSize : 4096;
    const uint64_t end = std::min(offset, size_) / page * page;
    if (end < dropped_ + drop_step) return;
    void* from = const_cast<uint8_t*>(data_ + dropped_);
    const SIZE_T length = SIZE_T(end - dropped_);
    // Unlocking pages that were never locked takes them out of the working
    // set (it reports ERROR_NOT_LOCKED, which is expected); wine does nothing
    // there but has the kernel drop them on a reset. A reset of a file's
    // view loses nothing: its pages are read back from the file, and Windows
    // may refuse it for such a view, which is harmless.
    VirtualUnlock(from, length);
    VirtualAlloc(from, length, MEM_RESET, PAGE_READONLY);
    dropped_ = end;
}

Result<MappedFile> MappedFile::open(const wchar_t* path) {
    try {
        // Each error text takes the last error before any handle is closed:
        // the return value is made before the handles go.
        FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return with_last_error("MappedFile::open: CreateFileW failed");
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.get(), &size)) return with_last_error("MappedFile::open: GetFileSizeEx failed");
        if (size.QuadPart == 0) return error_text("file open: the file is empty");
        const uint64_t length = uint64_t(size.QuadPart);

        if (length < map_threshold || !is_on_fixed_drive(path)) {
            Result<std::vector<uint8_t>> read = read_whole(file.get(), length);
            file.reset();
            if (!read.ok()) return ErrorText{std::string(read.error())};
            MappedFile out;
            out.bytes_ = std::move(read.value());
            out.data_ = out.bytes_.data();
            out.size_ = out.bytes_.size();
            return out;
        }

        SectionHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!mapping) return with_last_error("MappedFile::open: CreateFileMappingW failed");
        file.reset();  // the mapping keeps the file open
        MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
        if (!view) return with_last_error("MappedFile::open: MapViewOfFile failed");
        const uint8_t* base = view.get();
        if (!probe_byte(base) || (length > 1 && !probe_byte(base + (length - 1))))
            return error_text(
                "MappedFile::open: backing storage became unavailable while mapping (EXCEPTION_IN_PAGE_ERROR)");
        MappedFile out;
        out.mapping_ = std::move(mapping);
        out.view_ = std::move(view);
        out.data_ = base;
        out.size_ = length;
        return out;
    } catch (const std::length_error&) {
        return error_text("MappedFile::open: ReadFile failed partway through the file");
    } catch (const std::bad_alloc&) {
        return error_text("MappedFile::open: ReadFile failed partway through the file");
    }
}

bool is_on_fixed_drive(const wchar_t* path) {
    if (!path || !*path) return false;
    std::wstring full(260, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path, DWORD(full.size()), full.data(), nullptr);
        if (n == 0) return false;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n + 1);
    }
    auto is_sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // Root name: "X:" for a drive path; anything starting with two
    // separators is UNC, a device or a long-path prefix.
    if (full.size() >= 2 && is_sep(full[0]) && is_sep(full[1])) return false;
    size_t root_end = 0;
    if (full.size() >= 2 && full[1] == L':') root_end = 2;
    while (root_end < full.size() && is_sep(full[root_end])) ++root_end;
    std::wstring root = full.substr(0, root_end);
    if (root.empty()) return false;
    if (root.back() != L'\\') root.push_back(L'\\');
    return GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
}

}  // namespace tarnwick::platform
