// CowArray<T>: a copy-on-write array, a shared pointer to a vector plus a
// flag that says this handle made or copied the array for itself.
// SharedVec<T> is the same template under the name most scene code uses.
//
// - Reading needs nothing: a null pointer reads as an empty array.
// - Copying shares the vector; the copy's flag is clear and the source is
//   not touched (a published scene is copied by several threads at once, so
//   a copy must never write into its source).
// - Moving transfers the pointer, the flag and the identity, and clears the
//   source.
// - Every write goes through make_unique() (write() and the other writers
//   call it): it writes in place only when the flag is set and the vector's
//   use count is 1; otherwise a null pointer becomes a fresh vector, a vector
//   held elsewhere too is cloned (its byte size added to the calling thread's
//   copied-bytes counter), and the flag is set.
// - identity() names the vector a handle holds: every fresh vector (made,
//   assigned or cloned) takes a new process-wide number, copies share it, and
//   writes in place keep it. Unlike the vector's address it is never reused.
//
// A handle itself is not safe to use from two threads at once; handles
// sharing one vector are, since the vector is never written while shared.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tarnwick {

// The calling thread's running total of bytes copied by CowArray writers.
uint64_t& shared_vec_copied_bytes();
// The next array identity (process-wide, from 1).
uint64_t next_cow_array_identity();

template <typename T>
class CowArray {
public:
    using value_type = T;

    CowArray() = default;
    // A fresh vector of n default (zero) elements.
    explicit CowArray(std::size_t n) { take(std::vector<T>(n)); }
    // A fresh vector holding the given elements.
    CowArray(std::vector<T> values) { take(std::move(values)); }
    CowArray(std::initializer_list<T> values) { take(std::vector<T>(values)); }

    CowArray(const CowArray& other) : ptr_(other.ptr_), unique_(0), identity_(other.identity_) {}
    CowArray(CowArray&& other) noexcept
        : ptr_(std::move(other.ptr_)), unique_(other.unique_), identity_(other.identity_) {
        other.unique_ = 0;
        other.identity_ = 0;
    }
    CowArray& operator=(const CowArray& other) {
        if (this != &other) {
            ptr_ = other.ptr_;
            unique_ = 0;
            identity_ = other.identity_;
        }
        return *this;
    }
    CowArray& operator=(CowArray&& other) noexcept {
        if (this != &other) {
            ptr_ = std::move(other.ptr_);
            unique_ = other.unique_;
            identity_ = other.identity_;
            other.unique_ = 0;
            other.identity_ = 0;
        }
        return *this;
    }
    // Replaces the contents with a fresh vector (other holders keep theirs).
    CowArray& operator=(std::vector<T> values) {
        take(std::move(values));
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

    // Writing: the vector, made this handle's own first.
    std::vector<T>& write() {
        if (!owned()) make_unique();
        return *ptr_;
    }
    T* mutable_data() { return write().data(); }
    T& at_mut(std::size_t i) { return write()[i]; }
    void resize(std::size_t n) { write().resize(n); }
    void assign(std::size_t n, const T& value) { write().assign(n, value); }
    void push_back(const T& value) { write().push_back(value); }
    void clear() { write().clear(); }

    // Makes the vector this handle's own (see the header comment).
    void make_unique() {
        if (!ptr_) {
            take(std::vector<T>());
            return;
        }
        if (ptr_.use_count() != 1) {
            shared_vec_copied_bytes() += static_cast<uint64_t>(ptr_->size()) * sizeof(T);
            take(std::vector<T>(*ptr_));
            return;
        }
        // The last other holder may have let go on another thread just now:
        // its reads of the elements come before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        unique_ = 1;
    }

    // Releases the pointer and clears the flag.
    void reset() {
        ptr_.reset();
        unique_ = 0;
        identity_ = 0;
    }

    // True when a write goes in place: the flag is set and no other handle
    // holds the vector.
    bool owned() const { return unique_ != 0 && ptr_ && ptr_.use_count() == 1; }
    long use_count() const { return ptr_.use_count(); }
    // True when both hold the same vector (both null counts as shared).
    bool shares_with(const CowArray& other) const { return ptr_ == other.ptr_; }
    // The held vector's identity; 0 without one.
    uint64_t identity() const { return ptr_ ? identity_ : 0; }

private:
    void take(std::vector<T>&& values) {
        ptr_ = std::make_shared<std::vector<T>>(std::move(values));
        unique_ = 1;
        identity_ = next_cow_array_identity();
    }

    std::shared_ptr<std::vector<T>> ptr_;
    uint8_t unique_ = 0;
    uint64_t identity_ = 0;
};

template <typename T>
using SharedVec = CowArray<T>;

}  // namespace tarnwick
