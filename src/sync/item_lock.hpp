#pragma once
// Serialises the synchronisations of one Plaid item, and its removal, within
// the process.
//
// Two syncs of the same item (the all-items sync and a detached sync after a
// link or re-authentication) must not interleave: an older one could re-insert
// a transaction that a newer one removed, and the newer stored cursor would
// then hide that row for ever. A removal of the item takes the same lock, so
// that no sync writes for the item while it goes or after it has gone: a sync
// that holds the lock sees the removal waiting and stops at its next step, and
// a sync that takes the lock after it finds the item's row gone. Syncs of
// different items stay independent.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/mutex.hpp"

namespace tavolen::sync {

class ItemLockRegistry {
public:
    // Held for the duration of one item's sync or removal; releases on destruction.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        // Whether a removal of the item waits for this lock. A sync holding it
        // then writes nothing more: the item's rows are about to go.
        bool removal_waiting() const;

    private:
        friend class ItemLockRegistry;
        struct Entry;
        Guard(ItemLockRegistry* registry, std::string item_id, std::shared_ptr<Entry> entry,
              std::unique_lock<std::mutex> lock, bool removal);

        ItemLockRegistry* registry_;
        std::string item_id_;
        std::shared_ptr<Entry> entry_;
        std::unique_lock<std::mutex> lock_;
        bool removal_;
    };

    // The registry shared by every sync of the process.
    static ItemLockRegistry& process();

    // Blocks until no other sync or removal of `item_id` holds the lock.
    Guard lock(std::string_view item_id);

    // The lock for removing the item: marks the removal waiting, so that a
    // sync holding the lock stops at its next step (one Plaid request at the
    // most), then blocks until it is free. `on_wait` runs first when the lock
    // is held, before the wait.
    Guard lock_for_removal(std::string_view item_id, const std::function<void()>& on_wait = {});

    // Items with a lock currently held or awaited (for tests).
    std::size_t active_items() const;

private:
    std::shared_ptr<Guard::Entry> enter(std::string_view item_id);
    void release(const std::string& item_id);

    mutable Mutex mu_;
    // One entry per item while some sync holds or awaits it. Entries go when
    // their last user leaves, so the map does not grow with every item ever
    // synchronised.
    std::map<std::string, std::shared_ptr<Guard::Entry>, std::less<>> entries_ GUARDED_BY(mu_);
};

}  // namespace tavolen::sync
