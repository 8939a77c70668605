#pragma once
// An in-memory keychain store whose reads and writes can be made to fail, and
// which records what was asked of it.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keychain/keychain_store.hpp"

namespace tavolen_lib::keychain::testing {

class FakeStore final : public KeychainStore {
public:
    struct Shared {
        std::mutex mu;
        std::map<std::string, std::string> items;  // raw bytes, possibly empty or not UTF-8
        std::string fail_writes;                   // non-empty: every write fails with it
        std::string fail_reads;                    // non-empty: every read fails with it
        std::string fail_removes;                  // non-empty: every removal fails with it
        std::vector<std::string> calls;            // "read:x", "read_each:x,y", "write:x", "remove:x"
        int write_delay_ms = 0;
    };

    explicit FakeStore(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

    ReadResult read(std::string_view account) override;
    // One call, recorded as "read_each:a,b,...", answering each as `read`.
    ReadResults read_each(std::span<const std::string_view> accounts) override;
    WriteResult write(std::string_view account, std::string_view value) override;
    WriteResult remove(std::string_view account) override;

private:
    std::shared_ptr<Shared> s_;
};

}  // namespace tavolen_lib::keychain::testing
