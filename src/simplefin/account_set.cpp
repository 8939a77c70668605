#include "simplefin/account_set.hpp"

#include <charconv>
#include <cmath>

namespace tavolen::simplefin {
namespace {

using json::ObjectReader;
using json::ReadResult;
using json::Value;

ReadResult<SimplefinOrg> read_org(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct SimplefinOrg"));
    SimplefinOrg org;
    org.domain = TRY(o.optional_text("domain"));
    org.name = TRY(o.optional_text("name"));
    return org;
}

ReadResult<SimplefinAccount> read_account(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct SimplefinAccount"));
    SimplefinAccount a;
    a.org = TRY(o.required("org", read_org));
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

ReadResult<std::vector<SimplefinAccount>> read_accounts(const Value& v) {
    return json::read_list<SimplefinAccount>(v, read_account);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (digits (. digits?)? | . digits) ([eE] [+-]? digits)?
bool is_decimal(std::string_view s) {
    std::size_t i = 0;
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
    if (!whole && !fraction) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

}  // namespace

json::ReadResult<SimplefinAccountSet> read_account_set(std::string_view body) {
    auto doc = TRY(json::parse_document(body));
    auto o = TRY(ObjectReader::open(doc, "struct SimplefinAccountSet"));
    SimplefinAccountSet set;
    set.errors = TRY(o.required("errors", read_errors));
    set.accounts = TRY(o.required("accounts", read_accounts));
    return set;
}

std::optional<double> parse_balance(std::string_view text) {
    if (!is_decimal(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace tavolen::simplefin
