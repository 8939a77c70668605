// The SimpleFIN account set reader and the balance parser over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simplefin/account_set.hpp"

using namespace tavolen::simplefin;

// Runs the account-set reader and the balance parser on the same bytes and throws every result
// away, so only a crash or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // Balances are parsed only for accounts in a set that read successfully. The body's first 64
    // bytes also go straight to parse_balance.
    if (auto set = read_account_set(body)) {
        for (const auto& account : set->accounts) {
            (void)parse_balance(account.balance);
            if (account.available_balance) (void)parse_balance(*account.available_balance);
        }
    }
    (void)parse_balance(body.substr(0, 64));
    return 0;
}
