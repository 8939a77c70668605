#pragma once
// The reply of a SimpleFIN bridge's /accounts endpoint, in either form the
// server chooses: the first (server errors as texts in `errors`, each
// account's institution in `org`) or the current one (errors as objects in
// `errlist`, institutions in `connections`, each account naming its
// connection by `conn_id`).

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
    // From the account's `org`, or, for an account that names its connection
    // instead, from that connection: `name` as the name, the host of
    // `org_url` as the domain (both none when the connection is not listed).
    SimplefinOrg org;
    std::string id;
    std::string name;
    std::string currency;
    std::string balance;                          // a decimal number as text
    // "available-balance"; the protocol omits it when it equals `balance`.
    std::optional<std::string> available_balance;
};

struct SimplefinAccountSet {
    // The server's messages for the user: those of `errlist` (a connection's
    // or an account's among them, named by their `conn_id` or `account_id`),
    // then the texts of `errors`, each text once (a server in transition
    // repeats them in both lists); empty texts are left out.
    std::vector<std::string> errors;
    std::vector<SimplefinAccount> accounts;
};

// Unlisted keys are skipped; a missing required key, a repeated key or a
// value of another type fails the whole reply. `errors` is required unless
// `errlist` is present, an account's `org` unless it has a `conn_id`.
json::ReadResult<SimplefinAccountSet> read_account_set(std::string_view body);

// A balance text as a number: optional sign, digits with an optional decimal
// point, optional exponent. Anything else ("1,000.00", "$5", "", "inf", a
// value out of range) gives none, stored as NULL.
std::optional<double> parse_balance(std::string_view text);

}  // namespace tavolen::simplefin
