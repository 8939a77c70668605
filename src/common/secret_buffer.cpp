/*
 * Holds secret bytes in one heap array of capacity_ plus one bytes, kept NUL-terminated after
 * size_ bytes. Growth goes through reserve, which copies into a new array and wipes the old one
 * with sodium_memzero before freeing it. wipe_storage does the same on destruction and move
 * assignment, and every move leaves the source empty.
 */
#include "common/secret_buffer.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavolen {

SecretBuffer::SecretBuffer(std::string_view text) { append(text); }

SecretBuffer::SecretBuffer(std::string&& text) : SecretBuffer(std::string_view(text)) {
    // The whole capacity: a shorter value may have left older bytes behind it.
    sodium_memzero(text.data(), text.capacity());
    text.clear();
}

SecretBuffer::~SecretBuffer() { wipe_storage(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    // The self check keeps a self-move from wiping the very bytes it would take; otherwise the old
    // bytes are wiped first.
    if (this != &other) {
        wipe_storage();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecretBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_ && data_) return;
    std::unique_ptr<char[]> grown(new char[capacity + 1]);
    if (size_) std::memcpy(grown.get(), data_.get(), size_);
    grown[size_] = '\0';
    const std::size_t size = size_;
    wipe_storage();
    data_ = std::move(grown);
    size_ = size;
    capacity_ = capacity;
}

void SecretBuffer::append(std::string_view text) {
    // Grows to the larger of the needed size and twice the capacity: an empty buffer appending 3
    // bytes reserves 3, and 2 more then reserve max(5, 6) = 6.
    if (size_ + text.size() > capacity_ || !data_) reserve(std::max(size_ + text.size(), capacity_ * 2));
    if (!text.empty()) std::memcpy(data_.get() + size_, text.data(), text.size());
    size_ += text.size();
    data_[size_] = '\0';
}

void SecretBuffer::clear() {
    if (data_) sodium_memzero(data_.get(), capacity_ + 1);
    size_ = 0;
}

void SecretBuffer::wipe_storage() {
    if (data_) sodium_memzero(data_.get(), capacity_ + 1);
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

}  // namespace tavolen
