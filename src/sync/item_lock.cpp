#include "sync/item_lock.hpp"

#include <atomic>
#include <cassert>

namespace tavolen::sync {

struct ItemLockRegistry::Guard::Entry {
    std::mutex mu;
    std::size_t users = 0;  // guarded by the registry's mu_
    // Removals holding or awaiting `mu`. Read by the sync holding `mu`
    // without the registry's lock, hence atomic.
    std::atomic<int> removals{0};
};

ItemLockRegistry& ItemLockRegistry::process() {
    static ItemLockRegistry registry;
    return registry;
}

std::shared_ptr<ItemLockRegistry::Guard::Entry> ItemLockRegistry::enter(std::string_view item_id) {
    MutexLock registry_lock(mu_);
    auto it = entries_.find(item_id);
    if (it == entries_.end()) it = entries_.emplace(std::string(item_id), std::make_shared<Guard::Entry>()).first;
    ++it->second->users;
    return it->second;
}

// The registry mutex is released before waiting, so a long sync of one item
// never delays the syncs of others.
ItemLockRegistry::Guard ItemLockRegistry::lock(std::string_view item_id) {
    auto entry = enter(item_id);
    std::unique_lock held(entry->mu);
    return Guard(this, std::string(item_id), std::move(entry), std::move(held), false);
}

ItemLockRegistry::Guard ItemLockRegistry::lock_for_removal(std::string_view item_id,
                                                           const std::function<void()>& on_wait) {
    auto entry = enter(item_id);
    // Marked before the wait: the holder's next look sees it.
    entry->removals.fetch_add(1);
    std::unique_lock held(entry->mu, std::try_to_lock);
    if (!held.owns_lock()) {
        if (on_wait) on_wait();
        held.lock();
    }
    return Guard(this, std::string(item_id), std::move(entry), std::move(held), true);
}

std::size_t ItemLockRegistry::active_items() const {
    MutexLock registry_lock(mu_);
    return entries_.size();
}

void ItemLockRegistry::release(const std::string& item_id) {
    MutexLock registry_lock(mu_);
    auto it = entries_.find(item_id);
    assert(it != entries_.end() && it->second->users > 0);
    if (--it->second->users == 0) entries_.erase(it);
}

ItemLockRegistry::Guard::Guard(ItemLockRegistry* registry, std::string item_id, std::shared_ptr<Entry> entry,
                               std::unique_lock<std::mutex> lock, bool removal)
    : registry_(registry),
      item_id_(std::move(item_id)),
      entry_(std::move(entry)),
      lock_(std::move(lock)),
      removal_(removal) {}

ItemLockRegistry::Guard::~Guard() {
    if (!entry_) return;  // moved from
    if (removal_) entry_->removals.fetch_sub(1);
    lock_.unlock();
    registry_->release(item_id_);
}

bool ItemLockRegistry::Guard::removal_waiting() const { return entry_->removals.load() > (removal_ ? 1 : 0); }

}  // namespace tavolen::sync
