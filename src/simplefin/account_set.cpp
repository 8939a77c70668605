/*
 * Reads the JSON reply of the accounts endpoint into a SimplefinAccountSet, and checks balance
 * texts. read_account_set parses the document and reads `errlist` if present, then `errors`, and
 * merges their messages. It then reads `connections` into a map keyed by conn_id. Accounts are
 * read last, with that map in hand, so an account without its own org can take one from its
 * connection. Each reader returns early through TRY, so any failure fails the whole reply.
 */
#include "simplefin/account_set.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "http/url.hpp"

namespace tavolen::simplefin {
namespace {

using json::ObjectReader;
using json::ReadResult;
using json::Value;

// Both fields are optional, so an empty object gives an org with neither.
ReadResult<SimplefinOrg> read_org(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct SimplefinOrg"));
    SimplefinOrg org;
    org.domain = TRY(o.optional_text("domain"));
    org.name = TRY(o.optional_text("name"));
    return org;
}

// Holds only what is needed to derive an account's institution; other keys of a connection are
// skipped.
struct Connection {
    std::string conn_id;
    std::optional<std::string> name;
    std::optional<std::string> org_url;
};

using Connections = std::map<std::string, Connection>;

ReadResult<Connection> read_connection(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct SimplefinConnection"));
    Connection c;
    // conn_id is required; a connection without it fails the whole reply.
    c.conn_id = TRY(o.text("conn_id"));
    c.name = TRY(o.optional_text("name"));
    c.org_url = TRY(o.optional_text("org_url"));
    return c;
}

ReadResult<Connections> read_connections(const Value& v) {
    auto list = TRY(json::read_list<Connection>(v, read_connection));
    Connections by_id;
    for (auto& c : list) by_id.emplace(c.conn_id, std::move(c));  // the first of a repeated id counts
    return by_id;
}

// What an account that names its connection shows as its institution.
SimplefinOrg org_of_connection(const Connections& connections, const std::string& conn_id) {
    SimplefinOrg org;
    auto found = connections.find(conn_id);
    // An unlisted conn_id gives an org with both fields empty, not a failure.
    if (found == connections.end()) return org;
    org.name = found->second.name;
    if (found->second.org_url) {
        if (auto url = http::Url::parse(*found->second.org_url); url && !url->host().empty()) org.domain = url->host();
    }
    return org;
}

// The message of one `errlist` entry; servers spell it `msg` or `message`.
ReadResult<std::string> read_error_entry(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct SimplefinError"));
    auto msg = TRY(o.optional_text("msg"));
    auto message = TRY(o.optional_text("message"));
    auto code = TRY(o.optional_text("code"));
    // All three keys are read first, so a wrong type in any of them fails. The text is msg, else
    // message, else code, else empty; joined_messages later drops the empty text.
    if (msg) return *msg;
    if (message) return *message;
    return code.value_or("");
}

ReadResult<SimplefinAccount> read_account(const Value& v, const Connections& connections) {
    auto o = TRY(ObjectReader::open(v, "struct SimplefinAccount"));
    SimplefinAccount a;
    auto conn_id = TRY(o.optional_text("conn_id"));
    // An account's own org wins over its connection's; an account without conn_id must carry org.
    if (conn_id) {
        auto org = TRY(o.optional("org", read_org));
        a.org = org ? *org : org_of_connection(connections, *conn_id);
    } else {
        a.org = TRY(o.required("org", read_org));
    }
    a.id = TRY(o.text("id"));
    a.name = TRY(o.text("name"));
    a.currency = TRY(o.text("currency"));
    a.balance = TRY(o.text("balance"));
    a.available_balance = TRY(o.optional_text("available-balance"));
    return a;
}

ReadResult<std::vector<std::string>> read_errors(const Value& v) {
    return json::read_list<std::string>(v, json::read_text);
}

ReadResult<std::vector<SimplefinAccount>> read_accounts(const Value& v, const Connections& connections) {
    return json::read_list<SimplefinAccount>(v, [&](const Value& item) { return read_account(item, connections); });
}

// The messages of both lists, `errlist`'s first, each text once and none
// empty: a server in transition repeats its messages in both.
std::vector<std::string> joined_messages(std::vector<std::string> errlist, std::vector<std::string> errors) {
    std::vector<std::string> joined;
    std::set<std::string> seen;
    for (auto* list : {&errlist, &errors}) {
        for (auto& text : *list) {
            if (text.empty() || !seen.insert(text).second) continue;
            joined.push_back(std::move(text));
        }
    }
    return joined;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (digits (. digits?)? | . digits) ([eE] [+-]? digits)?
bool is_decimal(std::string_view s) {
    std::size_t i = 0;
    // Advances i over a run of digits and reports whether it consumed any.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const bool whole = digits();
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
    }
    // Rejects a lone sign or point: "+" and "-." fail, while "5." and ".5" pass.
    if (!whole && !fraction) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent marker needs digits after it, so "1e" and "1e+" fail.
        if (!digits()) return false;
    }
    // Any trailing character, such as a space or comma, fails. The empty text already failed at
    // the check above.
    return i == s.size();
}

}  // namespace

json::ReadResult<SimplefinAccountSet> read_account_set(std::string_view body) {
    auto doc = TRY(json::parse_document(body));
    auto o = TRY(ObjectReader::open(doc, "struct SimplefinAccountSet"));
    SimplefinAccountSet set;
    // Reading errlist first decides whether `errors` is optional or required.
    auto errlist = TRY(o.optional("errlist", [](const Value& v) {
        return json::read_list<std::string>(v, read_error_entry);
    }));
    std::vector<std::string> errors;
    if (errlist) {
        auto listed = TRY(o.optional("errors", read_errors));  // deprecated beside `errlist`, still read
        if (listed) errors = std::move(*listed);
    } else {
        errors = TRY(o.required("errors", read_errors));
    }
    set.errors = joined_messages(errlist ? std::move(*errlist) : std::vector<std::string>{}, std::move(errors));
    auto listed = TRY(o.optional("connections", read_connections));
    // Without `connections` the map is empty, so an account with a conn_id and no org gets an org
    // with neither field.
    const Connections connections = listed ? std::move(*listed) : Connections{};
    set.accounts = TRY(o.required("accounts", [&](const Value& v) { return read_accounts(v, connections); }));
    return set;
}

std::optional<double> parse_balance(std::string_view text) {
    if (!is_decimal(text)) return std::nullopt;
    // is_decimal has accepted the text, so it is non-empty and front() is defined.
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value out of range such as "1e999" gives an error code or a non-finite value, and so gives
    // none.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace tavolen::simplefin
