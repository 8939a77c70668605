#pragma once
// The error of every Plaid operation. Callers use only its display text, in
// which the synchronisation looks for error codes such as ITEM_LOGIN_REQUIRED.

#include <cstdint>
#include <string>

#include "error/app_error.hpp"

namespace tavolen::plaid {

class PlaidError {
public:
    enum class Kind { Api, Network, Parse };

    // Plaid answered a non-success status with a readable error body.
    static PlaidError api(std::uint16_t status, std::string error_code, std::string error_message);
    // The request was not sent or no reply status arrived.
    static PlaidError network(std::string http_text);
    // A reply body could not be read or decoded. `cause` is the reader's own
    // detail: kept for diagnosis in tests, never shown or logged.
    static PlaidError parse(std::string text, std::string cause = {});

    Kind kind() const { return kind_; }
    std::uint16_t status() const { return status_; }
    const std::string& error_code() const { return error_code_; }
    const std::string& error_message() const { return text_; }
    const std::string& cause() const { return cause_; }

    std::string display() const;

    // The Plaid case of the core's error, carrying the display text. Explicit,
    // so every place that turns a Plaid failure into the core's error shows.
    AppError to_app_error() const { return AppError::plaid(display()); }

private:
    PlaidError(Kind kind, std::uint16_t status, std::string code, std::string text, std::string cause)
        : kind_(kind),
          status_(status),
          error_code_(std::move(code)),
          text_(std::move(text)),
          cause_(std::move(cause)) {}

    Kind kind_;
    std::uint16_t status_;
    std::string error_code_;
    std::string text_;  // error_message for Api, the detail text otherwise
    std::string cause_;
};

}  // namespace tavolen::plaid
