#pragma once
// Bytes of a secret (the store's key, the key pragma built from it) in one
// owner: not copyable, and wiped with sodium_memzero when dropped, moved from
// or outgrown, so no stray copy stays behind in freed memory.
//
//   SecretBuffer sql("PRAGMA key = '");
//   sql.append(key.view());
//   TRY(conn.execute_script(sql.view()));      // wiped at scope end
//
// A std::string handed over as an rvalue is wiped once its bytes are taken.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavolen {

class SecretBuffer {
public:
    SecretBuffer() = default;
    SecretBuffer(std::string_view text);
    SecretBuffer(const char* text) : SecretBuffer(std::string_view(text)) {}
    SecretBuffer(const std::string& text) : SecretBuffer(std::string_view(text)) {}
    SecretBuffer(std::string&& text);
    ~SecretBuffer();

    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    // A second owner of the same bytes, made on purpose.
    SecretBuffer clone() const { return SecretBuffer(view()); }

    void append(std::string_view text);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    // Makes room for `capacity` bytes at once, so that appends do not move them.
    void reserve(std::size_t capacity);
    // Wipes the bytes; the buffer is empty after.
    void clear();

    std::string_view view() const { return {data_.get() ? data_.get() : "", size_}; }
    // NUL-terminated, for C interfaces.
    const char* c_str() const { return data_.get() ? data_.get() : ""; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const SecretBuffer& a, std::string_view b) { return a.view() == b; }

private:
    void wipe_storage();

    std::unique_ptr<char[]> data_;  // size_ bytes and a NUL; capacity_ + 1 allocated
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tavolen
