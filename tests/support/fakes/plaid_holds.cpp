#include "support/fakes/plaid_holds.hpp"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace tavolen::testing {

struct PlaidHolds::Shared {
    struct Hold {
        int skip = 0;
        int arrived = 0;
        int waiting = 0;
        bool released = false;
    };
    using Key = std::pair<std::string, std::string>;  // item id, path
    using Armed = std::map<Key, std::shared_ptr<Hold>>;

    explicit Shared(std::chrono::milliseconds hold_limit) : limit(hold_limit) {}

    const std::chrono::milliseconds limit;
    std::mutex mu;
    std::condition_variable changed;
    Armed armed;            // guarded by mu
    int waiting = 0;        // guarded by mu; replies held now, of every hold
    bool stopping = false;  // guarded by mu

    // Called with mu held.
    void end(Armed::iterator it) {
        it->second->released = true;
        armed.erase(it);
        changed.notify_all();
    }

    // The bank's request hook: blocks while a hold of this request is armed.
    void pass(const std::string& path, const std::string& item_id) {
        std::unique_lock lock(mu);
        auto it = armed.find({item_id, path});
        if (stopping || it == armed.end()) return;
        const std::shared_ptr<Hold> hold = it->second;
        if (hold->skip > 0) {
            --hold->skip;
            return;
        }
        ++hold->arrived;
        ++hold->waiting;
        ++waiting;
        changed.notify_all();
        const bool released = changed.wait_for(lock, limit, [&] { return hold->released; });
        --hold->waiting;
        --waiting;
        changed.notify_all();
        if (released) return;
        auto still = armed.find({item_id, path});
        if (still != armed.end() && still->second == hold) end(still);
        std::fprintf(stderr, "fake Plaid: the hold of %s for %s ended after %lld ms without a release\n", path.c_str(),
                     item_id.c_str(), static_cast<long long>(limit.count()));
    }
};

PlaidHolds::PlaidHolds(FakePlaidBank& bank, std::chrono::milliseconds limit)
    : bank_(bank), limit_(limit), shared_(std::make_shared<Shared>(limit)) {
    bank_.on_request(
        [shared = shared_](const std::string& path, const std::string& item_id) { shared->pass(path, item_id); });
}

PlaidHolds::~PlaidHolds() {
    bank_.on_request({});
    release_all();
}

bool PlaidHolds::arm(const std::string& item_id, const std::string& path, int skip) {
    std::lock_guard lock(shared_->mu);
    auto hold = std::make_shared<Shared::Hold>();
    hold->skip = skip;
    return shared_->armed.try_emplace({item_id, path}, std::move(hold)).second;
}

std::optional<int> PlaidHolds::release(const std::string& item_id, const std::string& path) {
    std::lock_guard lock(shared_->mu);
    auto it = shared_->armed.find({item_id, path});
    if (it == shared_->armed.end()) return std::nullopt;
    const int waiting = it->second->waiting;
    shared_->end(it);
    return waiting;
}

void PlaidHolds::release_all() {
    std::unique_lock lock(shared_->mu);
    shared_->stopping = true;
    while (!shared_->armed.empty()) shared_->end(shared_->armed.begin());
    // Bounded: a thread that never gets the processor again must not keep the program from ending.
    shared_->changed.wait_for(lock, std::chrono::seconds(5), [this] { return shared_->waiting == 0; });
}

bool PlaidHolds::wait_held(const std::string& item_id, const std::string& path, int count,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mu);
    std::optional<bool> held;
    shared_->changed.wait_for(lock, timeout, [&] {
        auto it = shared_->armed.find({item_id, path});
        if (it == shared_->armed.end())
            held = false;
        else if (it->second->waiting >= count)
            held = true;
        return held.has_value();
    });
    return held.value_or(false);
}

nlohmann::json PlaidHolds::state() const {
    std::lock_guard lock(shared_->mu);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [key, hold] : shared_->armed)
        out.push_back(
            {{"item_id", key.first}, {"path", key.second}, {"arrived", hold->arrived}, {"waiting", hold->waiting}});
    return out;
}

}  // namespace tavolen::testing
