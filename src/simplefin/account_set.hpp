#pragma once
// The reply of a SimpleFIN bridge's /accounts endpoint.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"

namespace tavolen::simplefin {

struct SimplefinOrg {
    std::optional<std::string> domain;
    std::optional<std::string> name;
};

struct SimplefinAccount {
    SimplefinOrg org;
    std::string id;
    std::string name;
    std::string currency;
    std::string balance;                          // a decimal number as text
    std::optional<std::string> available_balance;  // "available-balance"
};

struct SimplefinAccountSet {
    std::vector<std::string> errors;
    std::vector<SimplefinAccount> accounts;
};

// Unlisted keys are skipped; a missing required key, a repeated key or a
// value of another type fails the whole reply.
json::ReadResult<SimplefinAccountSet> read_account_set(std::string_view body);

// A balance text as a number: optional sign, digits with an optional decimal
// point, optional exponent. Anything else ("1,000.00", "$5", "", "inf", a
// value out of range) gives none, stored as NULL.
std::optional<double> parse_balance(std::string_view text);

}  // namespace tavolen::simplefin
