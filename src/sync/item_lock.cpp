#include "sync/item_lock.hpp"

#include <cassert>

namespace tavolen::sync {

struct ItemLockRegistry::Guard::Entry {
    std::mutex mu;
    std::size_t users = 0;  // guarded by the registry's mu_
};

ItemLockRegistry& ItemLockRegistry::process() {
    static ItemLockRegistry registry;
    return registry;
}

ItemLockRegistry::Guard ItemLockRegistry::lock(std::string_view item_id) {
    std::shared_ptr<Guard::Entry> entry;
    {
        MutexLock registry_lock(mu_);
        auto it = entries_.find(item_id);
        if (it == entries_.end()) it = entries_.emplace(std::string(item_id), std::make_shared<Guard::Entry>()).first;
        entry = it->second;
        ++entry->users;
    }
    // The registry mutex is released before waiting, so a long sync of one
    // item never delays the syncs of others.
    return Guard(this, std::string(item_id), std::move(entry));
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

ItemLockRegistry::Guard::Guard(ItemLockRegistry* registry, std::string item_id, std::shared_ptr<Entry> entry)
    : registry_(registry), item_id_(std::move(item_id)), entry_(std::move(entry)), lock_(entry_->mu) {}

ItemLockRegistry::Guard::~Guard() {
    if (!entry_) return;  // moved from
    lock_.unlock();
    registry_->release(item_id_);
}

}  // namespace tavolen::sync
