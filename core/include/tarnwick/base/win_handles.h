// Owners of Win32 kernel objects, for the Windows-only units of every
// library (the platform services, the render helper's transport): one type
// per kind of object (a pipe cannot be passed where an event is wanted), each
// closing its handle when it goes, a mapped view that unmaps itself and a
// folder search that ends itself. release() gives the object up without
// closing it, for the one case where closing would be worse than leaking (a
// read the kernel may still complete). Windows-only: no portable unit
// includes it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace tarnwick {

// Null and INVALID_HANDLE_VALUE both mean "none": CreateFileW and
// CreateNamedPipeW fail with the one, the other creators with the other.
template <typename Tag>
class KernelHandle {
public:
    KernelHandle() = default;
    explicit KernelHandle(HANDLE handle) : handle_(handle) {}
    ~KernelHandle() { reset(); }
    KernelHandle(KernelHandle&& other) noexcept : handle_(other.release()) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    // Closes the handle held and takes `handle`.
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE release() { return std::exchange(handle_, nullptr); }

private:
    HANDLE handle_ = nullptr;
};

using FileHandle = KernelHandle<struct FileTag>;
using PipeHandle = KernelHandle<struct PipeTag>;
using SectionHandle = KernelHandle<struct SectionTag>;
using EventHandle = KernelHandle<struct EventTag>;
using ProcessHandle = KernelHandle<struct ProcessTag>;
using ThreadHandle = KernelHandle<struct ThreadTag>;
using MutexHandle = KernelHandle<struct MutexTag>;
using TokenHandle = KernelHandle<struct TokenTag>;
using SnapshotHandle = KernelHandle<struct SnapshotTag>;

// A view of a section, from MapViewOfFile.
class MappedView {
public:
    MappedView() = default;
    explicit MappedView(void* base) : base_(static_cast<uint8_t*>(base)) {}
    ~MappedView() { reset(); }
    MappedView(MappedView&& other) noexcept : base_(other.release()) {}
    MappedView& operator=(MappedView&& other) noexcept {
        if (this != &other) {
            reset();
            base_ = other.release();
        }
        return *this;
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    uint8_t* get() const { return base_; }
    explicit operator bool() const { return base_ != nullptr; }
    void reset() {
        if (base_) UnmapViewOfFile(base_);
        base_ = nullptr;
    }
    uint8_t* release() { return std::exchange(base_, nullptr); }

private:
    uint8_t* base_ = nullptr;
};

// A search of a folder, from FindFirstFileW; FindClose ends it.
class FolderSearch {
public:
    FolderSearch() = default;
    explicit FolderSearch(HANDLE search) : search_(search) {}
    ~FolderSearch() { reset(); }
    FolderSearch(FolderSearch&& other) noexcept : search_(std::exchange(other.search_, INVALID_HANDLE_VALUE)) {}
    FolderSearch& operator=(FolderSearch&& other) noexcept {
        if (this != &other) {
            reset();
            search_ = std::exchange(other.search_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    HANDLE get() const { return search_; }
    explicit operator bool() const { return search_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
        search_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE search_ = INVALID_HANDLE_VALUE;
};

}  // namespace tarnwick
