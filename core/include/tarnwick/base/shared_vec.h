// SharedVec<T>: a copy-on-write array, a shared pointer to a vector plus an
// ownership flag.
//
// - Reading needs nothing: a null pointer reads as an empty array.
// - Copying shares the vector and clears the flag on both the copy and the
//   source, so the next write on either side clones. Moving transfers the
//   pointer and the flag and clears the source's flag.
// - Every write goes through detach() (or write(), which detaches): with the
//   flag set it writes in place; otherwise a null pointer becomes a fresh
//   vector, a vector held elsewhere too (use count other than 1) is cloned and
//   its byte size added to the calling thread's copied-bytes counter, and the
//   flag is set.
//
// The flag is an atomic byte so that two threads may copy the same published
// (constant) scene at once; copies of one scene are never written from two
// threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tarnwick {

// The calling thread's running total of bytes copied by SharedVec detaches.
uint64_t& shared_vec_copied_bytes();

template <typename T>
class SharedVec {
public:
    using value_type = T;

    SharedVec() = default;
    // A fresh vector of n default (zero) elements; the flag is set.
    explicit SharedVec(std::size_t n) : ptr_(std::make_shared<std::vector<T>>(n)), owned_(1) {}
    // A fresh vector holding the given elements; the flag is set.
    SharedVec(std::vector<T> values)
        : ptr_(std::make_shared<std::vector<T>>(std::move(values))), owned_(1) {}
    SharedVec(std::initializer_list<T> values)
        : ptr_(std::make_shared<std::vector<T>>(values)), owned_(1) {}

    SharedVec(const SharedVec& other) : ptr_(other.ptr_), owned_(0) {
        other.owned_.store(0, std::memory_order_relaxed);
    }
    SharedVec(SharedVec&& other) noexcept
        : ptr_(std::move(other.ptr_)), owned_(other.owned_.load(std::memory_order_relaxed)) {
        other.owned_.store(0, std::memory_order_relaxed);
    }
    SharedVec& operator=(const SharedVec& other) {
        if (this != &other) {
            ptr_ = other.ptr_;
            owned_.store(0, std::memory_order_relaxed);
            other.owned_.store(0, std::memory_order_relaxed);
        }
        return *this;
    }
    SharedVec& operator=(SharedVec&& other) noexcept {
        if (this != &other) {
            ptr_ = std::move(other.ptr_);
            owned_.store(other.owned_.load(std::memory_order_relaxed), std::memory_order_relaxed);
            other.owned_.store(0, std::memory_order_relaxed);
        }
        return *this;
    }
    // Replaces the contents with a fresh vector (other holders keep theirs).
    SharedVec& operator=(std::vector<T> values) {
        ptr_ = std::make_shared<std::vector<T>>(std::move(values));
        owned_.store(1, std::memory_order_relaxed);
        return *this;
    }

    // Reading.
    std::size_t size() const { return ptr_ ? ptr_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T* data() const { return ptr_ ? ptr_->data() : nullptr; }
    const T& operator[](std::size_t i) const { return (*ptr_)[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    // The elements as a vector (a shared empty one for a null pointer).
    const std::vector<T>& view() const {
        static const std::vector<T> kEmpty;
        return ptr_ ? *ptr_ : kEmpty;
    }

    // Writing: the vector, detached first.
    std::vector<T>& write() {
        if (!owned_.load(std::memory_order_relaxed) || !ptr_) detach();
        return *ptr_;
    }
    T* mutable_data() { return write().data(); }
    T& at_mut(std::size_t i) { return write()[i]; }
    void resize(std::size_t n) { write().resize(n); }
    void assign(std::size_t n, const T& value) { write().assign(n, value); }
    void push_back(const T& value) { write().push_back(value); }
    void clear() { write().clear(); }

    // Makes the vector this holder's own (see the header comment).
    void detach() {
        if (!ptr_) {
            ptr_ = std::make_shared<std::vector<T>>();
        } else if (ptr_.use_count() != 1) {
            shared_vec_copied_bytes() += static_cast<uint64_t>(ptr_->size()) * sizeof(T);
            ptr_ = std::make_shared<std::vector<T>>(*ptr_);
        }
        owned_.store(1, std::memory_order_relaxed);
    }

    // Releases the pointer and clears the flag.
    void reset() {
        ptr_.reset();
        owned_.store(0, std::memory_order_relaxed);
    }

    bool owned() const { return owned_.load(std::memory_order_relaxed) != 0; }
    long use_count() const { return ptr_.use_count(); }
    // True when both hold the same vector (both null counts as shared).
    bool shares_with(const SharedVec& other) const { return ptr_ == other.ptr_; }

private:
    std::shared_ptr<std::vector<T>> ptr_;
    mutable std::atomic<uint8_t> owned_{0};
};

}  // namespace tarnwick
