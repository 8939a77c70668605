#include "biometric/prompt.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "common/mutex.hpp"
#include "log/log.hpp"

namespace tavolen_lib::biometric {
namespace log = tavolen::log;
namespace {

// The reply takes the sender out exactly once; a later reply finds it empty.
struct SenderSlot {
    tavolen::Mutex mu;
    std::optional<std::promise<PromptResult>> sender GUARDED_BY(mu);
};

// Set by the reply; the attempt's thread waits for it before it releases the
// context the evaluation runs in.
struct DoneSignal {
    tavolen::Mutex mu;
    bool done GUARDED_BY(mu) = false;
    std::condition_variable cv;
};

enum class Attempt { First, Retry };

PromptResult form_result(Attempt attempt, bool success, const std::optional<std::string>& description) {
    const bool first = attempt == Attempt::First;
    if (success) {
        if (first) log::info(kLogTarget, "biometric: authentication succeeded");
        return {};
    }
    if (description) {
        if (first) log::info(kLogTarget, "biometric: authentication failed — " + *description);
        return tavolen::fail(*description);
    }
    return tavolen::fail(std::string(first ? "authentication failed (unknown reason)" : "Authentication failed"));
}

void signal_done(DoneSignal& done) {
    {
        tavolen::MutexLock lock(done.mu);
        done.done = true;
    }
    done.cv.notify_one();
}

// What the reply block holds. A back end that drops the block without calling
// it still wakes the attempt's thread; the unsent sender then goes with the
// block and the caller sees the channel closed.
struct ReplyBlock {
    Attempt attempt;
    std::shared_ptr<SenderSlot> slot;
    std::shared_ptr<DoneSignal> done;
    bool called = false;

    ReplyBlock(Attempt a, std::shared_ptr<SenderSlot> s, std::shared_ptr<DoneSignal> d)
        : attempt(a), slot(std::move(s)), done(std::move(d)) {}
    ReplyBlock(const ReplyBlock&) = delete;
    ReplyBlock& operator=(const ReplyBlock&) = delete;
    ~ReplyBlock() {
        if (!called) {
            slot.reset();
            signal_done(*done);
        }
    }

    void operator()(bool success, const std::optional<std::string>& description) {
        if (called) return;  // the system replies once; a second reply finds nothing to do
        called = true;
        PromptResult result = form_result(attempt, success, description);
        {
            tavolen::MutexLock lock(slot->mu);
            if (slot->sender) {
                // A receiver that has gone away just never reads it.
                slot->sender->set_value(std::move(result));
                slot->sender.reset();
            }
        }
        signal_done(*done);
    }
};

void attempt_thread(std::shared_ptr<Authenticator> authenticator, Attempt attempt, std::shared_ptr<SenderSlot> slot,
                    std::shared_ptr<DoneSignal> done_for_reply, std::shared_ptr<DoneSignal> done) {
    std::unique_ptr<AuthenticationContext> context = authenticator->new_context();
    const std::string reason(kReason);
    {
        // The block lives on the heap and belongs to the evaluation from here on.
        auto block = std::make_shared<ReplyBlock>(attempt, std::move(slot), std::move(done_for_reply));
        context->evaluate(reason, [block = std::move(block)](bool success, std::optional<std::string> description) {
            (*block)(success, description);
        });
    }
    tavolen::MutexLock lock(done->mu);
    while (!done->done) done->cv.wait(lock.native());
    context.reset();
    lock.unlock();
}

PromptResult run_attempt(const std::shared_ptr<Authenticator>& authenticator, Attempt attempt) {
    std::promise<PromptResult> sender;
    std::future<PromptResult> receiver = sender.get_future();
    auto slot = std::make_shared<SenderSlot>();
    {
        tavolen::MutexLock lock(slot->mu);  // not shared yet; the lock keeps the rule simple
        slot->sender.emplace(std::move(sender));
    }
    auto done = std::make_shared<DoneSignal>();

    if (attempt == Attempt::First)
        log::info(kLogTarget, "biometric: dispatching LAContext.evaluatePolicy on dedicated OS thread");
    try {
        std::thread(attempt_thread, authenticator, attempt, std::move(slot), done, done).detach();
    } catch (const std::system_error& e) {
        // The slot died with the failed start, so nothing can answer.
        return tavolen::fail(std::string("biometric: could not start the prompt thread: ") + e.what());
    }
    try {
        return receiver.get();
    } catch (const std::future_error&) {
        return tavolen::fail(std::string("biometric: reply channel dropped unexpectedly"));
    }
}

bool is_cancellation(const std::string& text) {
    return text.find("canceled") != std::string::npos || text.find("cancelled") != std::string::npos;
}

}  // namespace

PromptResult prompt_biometric_once(const std::shared_ptr<Authenticator>& authenticator) {
    return run_attempt(authenticator, Attempt::Retry);
}

PromptResult prompt_biometric(const std::shared_ptr<Authenticator>& authenticator) {
    PromptResult first = run_attempt(authenticator, Attempt::First);
    if (first || !is_cancellation(first.error())) return first;
    log::warn(kLogTarget, "biometric: prompt cancelled (window not ready) — retrying in 600ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return prompt_biometric_once(authenticator);
}

std::shared_ptr<Authenticator> AuthenticatorSlot::get() {
    tavolen::MutexLock lock(mu_);
    if (!authenticator_) authenticator_ = system_authenticator();
    return authenticator_;
}

void AuthenticatorSlot::replace(std::shared_ptr<Authenticator> authenticator) {
    tavolen::MutexLock lock(mu_);
    authenticator_ = std::move(authenticator);
}

}  // namespace tavolen_lib::biometric
