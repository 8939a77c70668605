/*
 * Each invocation gets one answer slot, and every copy of a Responder shares it. The first answer
 * is delivered, and if no copy answered, the slot's destructor delivers a failure.
 */
#include "lib/bridge/responder.hpp"

#include <atomic>

namespace tavolen_lib {

struct Responder::Slot {
    std::function<void(Answer)> deliver;
    std::string command;
    std::atomic<bool> answered{false};

    void take(Answer answer) {
        // exchange lets exactly one caller through, even across threads; later answers are
        // dropped.
        if (answered.exchange(true)) return;
        deliver(std::move(answer));
    }

    ~Slot() {
        if (!answered.load()) take(tavolen::fail("command " + command + " ended without an answer"));
    }
};

Responder::Responder(std::function<void(Answer)> deliver, std::string command)
    : slot_(std::make_shared<Slot>()) {
    slot_->deliver = std::move(deliver);
    slot_->command = std::move(command);
}

void Responder::answer(Answer answer) const { slot_->take(std::move(answer)); }

bool Responder::answered() const { return slot_->answered.load(); }

}  // namespace tavolen_lib
