#pragma once
// The one answer to one invocation: the command's result as JSON, or its
// failure as a bare message text.

#include <functional>
#include <memory>
#include <string>

#include "error/result.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {

using Answer = tavolen::Result<Json, std::string>;

// Copyable handle on the answer slot; the first answer wins and later ones
// are dropped. When the last copy goes away unanswered the caller still gets
// an answer, so no page waits forever on a command that lost its way.
class Responder {
public:
    explicit Responder(std::function<void(Answer)> deliver, std::string command = {});

    void answer(Answer answer) const;
    void resolve(Json value) const { answer(Answer(std::move(value))); }
    void reject(std::string message) const { answer(tavolen::fail(std::move(message))); }
    bool answered() const;

private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

}  // namespace tavolen_lib
