#include "tarnwick/codecs/base/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarnwick::codecs {

namespace {

class HeapAllocator final : public Allocator {
public:
    void* allocate(size_t size) override { return std::malloc(size ? size : 1); }
    void* reallocate(void* block, size_t, size_t size) override {
        return std::realloc(block, size ? size : 1);
    }
    void release(void* block, size_t) override { std::free(block); }
};

constexpr size_t align16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

Allocator& heap_allocator() {
    static HeapAllocator heap;
    return heap;
}

struct ScratchArena::Chunk {
    Chunk* next;
    size_t size;  // usable bytes after the header
    size_t used;
    size_t last;  // offset of the most recent block
};

namespace {
constexpr size_t chunk_header = align16(sizeof(void*) * 4);
constexpr size_t chunk_minimum = 64 * 1024;

uint8_t* chunk_bytes(void* chunk) { return static_cast<uint8_t*>(chunk) + chunk_header; }
}  // namespace

void* ScratchArena::allocate(size_t size) {
    size = align16(size ? size : 1);
    if (chunks_ && chunks_->size - chunks_->used >= size) {
        chunks_->last = chunks_->used;
        chunks_->used += size;
        return chunk_bytes(chunks_) + chunks_->last;
    }
    if (size > SIZE_MAX - chunk_header - chunk_minimum) return nullptr;
    size_t usable = size > chunk_minimum ? size : chunk_minimum;
    void* raw = parent_.allocate(chunk_header + usable);
    if (!raw) return nullptr;
    auto* chunk = static_cast<Chunk*>(raw);
    chunk->next = chunks_;
    chunk->size = usable;
    chunk->used = size;
    chunk->last = 0;
    chunks_ = chunk;
    return chunk_bytes(chunk);
}

void* ScratchArena::reallocate(void* block, size_t old_size, size_t size) {
    if (!block) return allocate(size);
    if (chunks_ && block == chunk_bytes(chunks_) + chunks_->last &&
        align16(size ? size : 1) <= chunks_->size - chunks_->last) {
        chunks_->used = chunks_->last + align16(size ? size : 1);
        return block;
    }
    void* fresh = allocate(size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, old_size < size ? old_size : size);
    return fresh;
}

void ScratchArena::release(void* block, size_t) {
    if (chunks_ && block == chunk_bytes(chunks_) + chunks_->last) chunks_->used = chunks_->last;
}

void ScratchArena::reset() {
    while (chunks_) {
        Chunk* next = chunks_->next;
        parent_.release(chunks_, chunk_header + chunks_->size);
        chunks_ = next;
    }
}

bool ByteArray::reserve(int64_t wanted) {
    if (wanted <= capacity) return true;
    if (wanted < 0 || uint64_t(wanted) > SIZE_MAX / 2) return false;
    Allocator& a = allocator ? *allocator : heap_allocator();
    void* fresh = a.reallocate(data, size_t(capacity), size_t(wanted));
    if (!fresh) return false;
    data = static_cast<uint8_t*>(fresh);
    capacity = wanted;
    return true;
}

void ByteArray::free() {
    if (data) (allocator ? *allocator : heap_allocator()).release(data, size_t(capacity));
    Allocator* keep = allocator;
    *this = ByteArray{};
    allocator = keep;
}

}  // namespace tarnwick::codecs
