// The per-item lock: syncs of one item wait for each other, syncs of
// different items do not, a removal of the item is seen by the sync holding
// it and waits for it, and the registry forgets items nobody holds.

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/item_lock.hpp"

namespace tavolen::sync {
namespace {

using namespace std::chrono_literals;

TEST(ItemLock, SecondHolderOfTheSameItemWaitsForTheFirst) {
    ItemLockRegistry registry;
    std::atomic<bool> first_released{false};
    std::optional<ItemLockRegistry::Guard> first(registry.lock("item-a"));

    auto second = std::async(std::launch::async, [&] {
        auto guard = registry.lock("item-a");
        return first_released.load();
    });
    // The waiter must still be parked after a generous pause.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    first_released = true;
    first.reset();
    EXPECT_TRUE(second.get());
}

TEST(ItemLock, DifferentItemsDoNotWaitForEachOther) {
    ItemLockRegistry registry;
    auto held = registry.lock("item-a");
    auto other = std::async(std::launch::async, [&] { auto guard = registry.lock("item-b"); });
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
}

TEST(ItemLock, ARemovalIsSeenByTheSyncHoldingTheItemAndWaitsForIt) {
    ItemLockRegistry registry;
    std::optional<ItemLockRegistry::Guard> sync(registry.lock("item-a"));
    EXPECT_FALSE(sync->removal_waiting());

    std::promise<void> waiting;
    auto removal = std::async(std::launch::async, [&] {
        auto guard = registry.lock_for_removal("item-a", [&] { waiting.set_value(); });
        return guard.removal_waiting();
    });
    ASSERT_EQ(waiting.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(sync->removal_waiting());
    EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout);
    sync.reset();
    // The removal does not see itself, and the next sync sees none.
    EXPECT_FALSE(removal.get());
    EXPECT_FALSE(registry.lock("item-a").removal_waiting());
    EXPECT_EQ(registry.active_items(), 0u);
}

TEST(ItemLock, ARemovalOfAFreeItemOrAnotherItemWaitsForNothing) {
    ItemLockRegistry registry;
    auto other = registry.lock("item-b");
    bool waited = false;
    {
        auto removal = registry.lock_for_removal("item-a", [&] { waited = true; });
        EXPECT_FALSE(other.removal_waiting());
    }
    EXPECT_FALSE(waited);
}

TEST(ItemLock, RegistryForgetsItemsOnceReleased) {
    ItemLockRegistry registry;
    {
        auto a = registry.lock("item-a");
        auto b = registry.lock("item-b");
        EXPECT_EQ(registry.active_items(), 2u);
    }
    EXPECT_EQ(registry.active_items(), 0u);
}

TEST(ItemLock, ManyContendingHoldersNeverOverlap) {
    ItemLockRegistry registry;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto guard = registry.lock("shared");
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(registry.active_items(), 0u);
}

}  // namespace
}  // namespace tavolen::sync
