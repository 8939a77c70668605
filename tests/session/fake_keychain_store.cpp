/*
 * Implements FakeStore over a Shared state held through a shared_ptr, so a test that keeps the
 * same Shared can preset items and failure messages and read back the call log. Every method takes
 * the mutex and appends to calls. It then fails with the matching message if that message is
 * non-empty, and otherwise reads or changes items. Reads treat a missing entry, or one that
 * usable_value rejects, as an empty optional rather than an error.
 */
#include "fake_keychain_store.hpp"

#include <chrono>
#include <thread>

namespace tavolen_lib::keychain::testing {

ReadResult FakeStore::read(std::string_view account) {
    std::lock_guard<std::mutex> lock(s_->mu);
    // Recorded before the failure check, so failed calls appear in the log too.
    s_->calls.push_back("read:" + std::string(account));
    if (!s_->fail_reads.empty()) return tavolen::fail(s_->fail_reads);
    auto it = s_->items.find(std::string(account));
    if (it == s_->items.end() || !usable_value(it->second)) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

ReadResults FakeStore::read_each(std::span<const std::string_view> accounts) {
    std::lock_guard<std::mutex> lock(s_->mu);
    std::string call = "read_each:";
    ReadResults out;
    for (auto account : accounts) {
        // For accounts a and b this builds "read_each:a,b"; the comma is added only once out
        // already holds an entry.
        call += (out.empty() ? "" : ",") + std::string(account);
        const std::string name(account);
        if (!s_->fail_reads.empty()) {
            out.emplace(name, tavolen::fail(s_->fail_reads));
            continue;
        }
        auto it = s_->items.find(name);
        out.emplace(name, it == s_->items.end() || !usable_value(it->second) ? std::optional<std::string>{}
                                                                             : std::optional<std::string>(it->second));
    }
    // The whole batch is one log entry, appended after the loop.
    s_->calls.push_back(call);
    return out;
}

WriteResult FakeStore::write(std::string_view account, std::string_view value) {
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(s_->mu);
        s_->calls.push_back("write:" + std::string(account));
        // The failure check happens before any delay, so a failing write returns at once and never
        // stores.
        if (!s_->fail_writes.empty()) return tavolen::fail(s_->fail_writes);
        delay = s_->write_delay_ms;
    }
    // Widens the window in which a second caller could slip in.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->items[std::string(account)] = std::string(value);
    return {};
}

WriteResult FakeStore::remove(std::string_view account) {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->calls.push_back("remove:" + std::string(account));
    if (!s_->fail_removes.empty()) return tavolen::fail(s_->fail_removes);
    // Erasing a missing account changes nothing and still succeeds.
    s_->items.erase(std::string(account));
    return {};
}

}  // namespace tavolen_lib::keychain::testing
