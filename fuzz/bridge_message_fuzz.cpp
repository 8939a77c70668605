// The bridge's envelope over arbitrary bytes: a message or a clear refusal,
// never a crash, a hang or a stack overflow; what it accepts is decoded
// against the named command's parameters and answered the way the shell
// answers it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "command_signatures.hpp"
#include "lib/bridge/bridge_message.hpp"

using namespace tavolen_lib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = parse_bridge_message(text);
    if (!message) {
        (void)encode_answer(tavolen::fail(std::move(message).error()));
        return 0;
    }
    if (message->command.empty() || !message->args.is_object()) std::abort();
    // A task command takes its own copy of the arguments.
    const Json args = message->args;
    (void)encode_answer(Answer(args));
    if (const auto* signature = tavolen_fuzz::find_signature(message->command)) {
        if (auto failure = signature->decode(*signature, args)) {
            if (!tavolen_fuzz::well_formed_failure(*signature, *failure)) std::abort();
            (void)encode_answer(tavolen::fail(std::move(*failure)));
        }
    }
    return 0;
}
