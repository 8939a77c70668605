/*
 * Plays a scripted list of device-owner prompt outcomes: parse turns a JSON array into a queue of
 * steps, new_context pops the next step under the mutex for each prompt, and each context's
 * evaluate replies with that step's outcome from its own thread after the step's delay. Once the
 * queue is empty, new_context hands out default steps, which succeed with no description and no
 * delay. The prompt counter grows on every new_context call, whether or not a step was left.
 */
#include "scripted_auth/scripted_authenticator.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

namespace tavolen_lib::biometric {
namespace {

using Json = nlohmann::json;

class ScriptedContext final : public AuthenticationContext {
public:
    explicit ScriptedContext(ScriptedStep step) : step_(std::move(step)) {}
    // Joins the reply thread, so a context destroyed before its reply has run waits for that reply
    // instead of being destroyed with a running thread.
    ~ScriptedContext() override {
        if (reply_thread_.joinable()) reply_thread_.join();
    }
    ScriptedContext(const ScriptedContext&) = delete;
    ScriptedContext& operator=(const ScriptedContext&) = delete;

    // Like the system, the reply comes later and from another thread.
    void evaluate(std::string_view, Reply reply) override {
        // The lambda holds its own copy of the step and owns the reply, so while it runs it reads
        // none of the context's members.
        reply_thread_ = std::thread([step = step_, reply = std::move(reply)] {
            if (step.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
            reply(step.success, step.description);
        });
    }

private:
    ScriptedStep step_;
    std::thread reply_thread_;
};

// A bare text step must be exactly "ok". An object may add delay_ms and must hold exactly one
// outcome key: {"fail": "Canceled by user.", "delay_ms": 50} gives success false, that description
// and a 50 ms wait.
tavolen::Result<ScriptedStep, std::string> parse_step(const Json& element, std::size_t index) {
    const std::string where = "--auth step " + std::to_string(index) + ": ";
    ScriptedStep step;
    if (element.is_string()) {
        if (element.get<std::string>() != "ok") return tavolen::fail(where + "a text step must be \"ok\"");
        return step;
    }
    if (!element.is_object()) return tavolen::fail(where + "expected \"ok\" or an object");
    if (auto it = element.find("delay_ms"); it != element.end()) {
        if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 600000)
            return tavolen::fail(where + "delay_ms must be an integer from 0 to 600000");
        step.delay_ms = static_cast<int>(it->get<long long>());
    }
    const bool has_ok = element.contains("ok");
    const bool has_fail = element.contains("fail");
    const bool has_no_error = element.contains("fail_no_error");
    if (int(has_ok) + int(has_fail) + int(has_no_error) != 1)
        return tavolen::fail(where + "needs exactly one of \"ok\", \"fail\" and \"fail_no_error\"");
    if (has_ok) {
        if (element["ok"] != Json(true)) return tavolen::fail(where + "\"ok\" must be true");
    } else if (has_fail) {
        if (!element["fail"].is_string()) return tavolen::fail(where + "\"fail\" must be a text");
        step.success = false;
        step.description = element["fail"].get<std::string>();
    } else {
        if (element["fail_no_error"] != Json(true)) return tavolen::fail(where + "\"fail_no_error\" must be true");
        step.success = false;
    }
    return step;
}

}  // namespace

tavolen::Result<std::shared_ptr<ScriptedAuthenticator>, std::string> ScriptedAuthenticator::parse(
    std::string_view json) {
    // With no callback and exceptions turned off, bad JSON comes back as a discarded value instead
    // of throwing.
    Json parsed = Json::parse(json, nullptr, false);
    if (parsed.is_discarded()) return tavolen::fail(std::string("--auth: not valid JSON"));
    if (!parsed.is_array()) return tavolen::fail(std::string("--auth: expected a JSON array"));
    std::deque<ScriptedStep> steps;
    // TRY stops at the first bad element and returns its error, which names its index. An empty
    // array gives an empty queue, so every prompt succeeds.
    for (std::size_t i = 0; i < parsed.size(); ++i) steps.push_back(TRY(parse_step(parsed[i], i)));
    return std::make_shared<ScriptedAuthenticator>(std::move(steps));
}

std::unique_ptr<AuthenticationContext> ScriptedAuthenticator::new_context() {
    tavolen::MutexLock lock(mu_);
    ++prompts_;
    ScriptedStep step;
    if (!steps_.empty()) {
        step = std::move(steps_.front());
        steps_.pop_front();
    }
    return std::make_unique<ScriptedContext>(std::move(step));
}

std::size_t ScriptedAuthenticator::prompts() const {
    tavolen::MutexLock lock(mu_);
    return prompts_;
}

}  // namespace tavolen_lib::biometric
