// Memory of the codec library: an allocator interface, the process heap, a
// scratch arena and the growable byte array that decoders append to.
// Nothing here throws: a failed allocation is a null pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::codecs {

class Allocator {
public:
    virtual ~Allocator() = default;
    // A block of at least `size` bytes aligned to 16, or null.
    virtual void* allocate(size_t size) = 0;
    // Grows or shrinks a block from this allocator, keeping its first
    // min(old_size, size) bytes; null (old block untouched) on failure.
    virtual void* reallocate(void* block, size_t old_size, size_t size) = 0;
    // Releases a block from this allocator; null is ignored.
    virtual void release(void* block, size_t size) = 0;
};

// The library's heap (malloc and free underneath); one per process.
Allocator& heap_allocator();

// A bump allocator over chunks taken from a parent allocator. Blocks are
// freed all together by reset() or the destructor; release() of the most
// recent block gives its bytes back.
class ScratchArena final : public Allocator {
public:
    explicit ScratchArena(Allocator& parent = heap_allocator()) : parent_(parent) {}
    ~ScratchArena() override { reset(); }
    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;

    void* allocate(size_t size) override;
    void* reallocate(void* block, size_t old_size, size_t size) override;
    void release(void* block, size_t size) override;
    void reset();

private:
    struct Chunk;
    Allocator& parent_;
    Chunk* chunks_ = nullptr;
};

// A growable byte array: the bytes that count are data[0, length); capacity
// is what the allocator handed out. A zeroed array is empty and owns nothing.
struct ByteArray {
    uint8_t* data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;
    Allocator* allocator = nullptr;  // heap when null

    // Makes capacity at least `capacity`; false when memory ran out.
    bool reserve(int64_t capacity);
    // Releases the bytes and zeroes the array.
    void free();
};

// A byte array with a read position: the unread bytes are
// bytes.data[read, bytes.length).
struct ByteBuffer {
    ByteArray bytes;
    int64_t read = 0;

    void free() {
        bytes.free();
        read = 0;
    }
};

}  // namespace tarnwick::codecs
