#pragma once
// Serialises the synchronisations of one Plaid item within the process.
//
// Two syncs of the same item (the all-items sync and a detached sync after a
// link or re-authentication) must not interleave: an older one could re-insert
// a transaction that a newer one removed, and the newer stored cursor would
// then hide that row for ever. Syncs of different items stay independent.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/mutex.hpp"

namespace tavolen::sync {

class ItemLockRegistry {
public:
    // Held for the duration of one item's sync; releases on destruction.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        friend class ItemLockRegistry;
        struct Entry;
        Guard(ItemLockRegistry* registry, std::string item_id, std::shared_ptr<Entry> entry);

        ItemLockRegistry* registry_;
        std::string item_id_;
        std::shared_ptr<Entry> entry_;
        std::unique_lock<std::mutex> lock_;
    };

    // The registry shared by every sync of the process.
    static ItemLockRegistry& process();

    // Blocks until no other sync of `item_id` holds the lock.
    Guard lock(std::string_view item_id);

    // Items with a lock currently held or awaited (for tests).
    std::size_t active_items() const;

private:
    void release(const std::string& item_id);

    mutable Mutex mu_;
    // One entry per item while some sync holds or awaits it. Entries go when
    // their last user leaves, so the map does not grow with every item ever
    // synchronised.
    std::map<std::string, std::shared_ptr<Guard::Entry>, std::less<>> entries_ GUARDED_BY(mu_);
};

}  // namespace tavolen::sync
