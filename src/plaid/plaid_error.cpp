/*
 * Builds the three kinds of Plaid error and renders the display text that callers search for error
 * codes.
 */
#include "plaid/plaid_error.hpp"

namespace tavolen::plaid {

PlaidError PlaidError::api(std::uint16_t status, std::string error_code, std::string error_message) {
    return PlaidError(Kind::Api, status, std::move(error_code), std::move(error_message), {});
}

PlaidError PlaidError::network(std::string http_text) {
    return PlaidError(Kind::Network, 0, {}, std::move(http_text), {});
}

PlaidError PlaidError::parse(std::string text, std::string cause) {
    return PlaidError(Kind::Parse, 0, {}, std::move(text), std::move(cause));
}

std::string PlaidError::display() const {
    switch (kind_) {
    case Kind::Api:
        // api(400, "ITEM_LOGIN_REQUIRED", "m") displays as "Plaid API error (HTTP 400):
        // ITEM_LOGIN_REQUIRED - m".
        return "Plaid API error (HTTP " + std::to_string(status_) + "): " + error_code_ + " - " + text_;
    case Kind::Network: return "Plaid network error: " + text_;
    case Kind::Parse: return "Plaid parse error: " + text_;
    }
    // Reached only for a kind_ outside the three enumerators.
    return text_;
}

}  // namespace tavolen::plaid
