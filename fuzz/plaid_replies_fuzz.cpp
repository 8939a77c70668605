// Every Plaid reply reader over arbitrary bytes: each must answer a record or
// a failure, never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plaid/wire.hpp"

using namespace tavolen::plaid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)read_reply<CreateLinkTokenResponse>(body);
    (void)read_reply<ExchangeResponse>(body);
    (void)read_reply<AccountsResponse>(body);
    (void)read_reply<TransactionsSyncResponse>(body);
    (void)read_reply<RecurringGetResponse>(body);
    (void)read_reply<PlaidApiErrorResponse>(body);
    return 0;
}
