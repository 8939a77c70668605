/*
 * Serialises Plaid request records into compact JSON bodies. Every body starts from credentials(),
 * so client_id and secret come first, and ordered_json keeps the remaining keys in the order they
 * are set, which is the wire order. dump is the single exit for every body.
 */
#include "plaid/wire.hpp"

namespace tavolen::plaid {
namespace {

// ordered_json keeps members in insertion order, which is the wire order.
using Out = nlohmann::ordered_json;

// Indent -1 writes no whitespace; ensure_ascii false keeps non-ASCII text as raw UTF-8, and
// replace puts U+FFFD in place of each invalid byte sequence.
std::string dump(const Out& body) {
    // Texts come from the keychain and from Plaid's own JSON, so they are
    // UTF-8; should one not be, it is repaired rather than failing the call.
    return body.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Out user(const LinkTokenUser& u) {
    Out o = Out::object();
    o["client_user_id"] = u.client_user_id;
    return o;
}

Out credentials(const std::string& client_id, const std::string& secret) {
    Out o = Out::object();
    o["client_id"] = client_id;
    o["secret"] = secret;
    return o;
}

// The three-member bodies: credentials and one token.
std::string credentials_and(const std::string& client_id, const std::string& secret, const char* key,
                            const std::string& token) {
    Out o = credentials(client_id, secret);
    // Set after the credentials, so the token is the third member.
    o[key] = token;
    return dump(o);
}

}  // namespace

std::string write_body(const CreateLinkTokenRequest& r) {
    Out o = credentials(r.client_id, r.secret);
    o["user"] = user(r.user);
    o["client_name"] = r.client_name;
    o["products"] = r.products;
    o["country_codes"] = r.country_codes;
    o["language"] = r.language;
    o["redirect_uri"] = r.redirect_uri;
    // An absent webhook leaves no key at all, not a null value.
    if (r.webhook) o["webhook"] = *r.webhook;
    Out transactions = Out::object();
    // The days are nested: the body ends with "transactions":{"days_requested":730}.
    transactions["days_requested"] = r.transactions.days_requested;
    o["transactions"] = std::move(transactions);
    return dump(o);
}

std::string write_body(const CreateUpdateLinkTokenRequest& r) {
    Out o = credentials(r.client_id, r.secret);
    o["user"] = user(r.user);
    o["client_name"] = r.client_name;
    o["country_codes"] = r.country_codes;
    o["language"] = r.language;
    o["redirect_uri"] = r.redirect_uri;
    o["access_token"] = r.access_token;
    return dump(o);
}

std::string write_body(const ExchangeRequest& r) {
    return credentials_and(r.client_id, r.secret, "public_token", r.public_token);
}

std::string write_body(const AccountsRequest& r) {
    return credentials_and(r.client_id, r.secret, "access_token", r.access_token);
}

std::string write_body(const RemoveItemRequest& r) {
    return credentials_and(r.client_id, r.secret, "access_token", r.access_token);
}

std::string write_body(const TransactionsSyncRequest& r) {
    Out o = credentials(r.client_id, r.secret);
    o["access_token"] = r.access_token;
    o["cursor"] = r.cursor;
    // count is written only when set; the cursor above is written even when empty.
    if (r.count) o["count"] = *r.count;
    return dump(o);
}

std::string write_body(const RecurringGetRequest& r) {
    Out o = credentials(r.client_id, r.secret);
    o["access_token"] = r.access_token;
    if (r.options) {
        Out options = Out::object();
        const auto& flag = r.options->include_personal_finance_category;
        // Once options are present, an unset flag is written as null rather than left out.
        options["include_personal_finance_category"] = flag ? Out(*flag) : Out(nullptr);
        o["options"] = std::move(options);
    }
    return dump(o);
}

}  // namespace tavolen::plaid
