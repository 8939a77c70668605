/*
 * Reads Plaid reply bodies into the records of wire.hpp. read_body parses the text into a JSON
 * document and hands it to one top-level reader; each reader opens an object, reads its keys with
 * ObjectReader, and calls nested readers for sub-objects and lists. TRY returns the first failure
 * at once, so one bad account or transaction fails the whole reply, and no partial record is ever
 * returned. The read_reply specializations tie each reply record to its top-level reader.
 */
#include "plaid/wire.hpp"

namespace tavolen::plaid {
namespace {

using json::ObjectReader;
using json::ReadResult;
using json::Value;

// Each reader takes one JSON value and yields its record or the first failure.

ReadResult<PlaidBalances> read_balances(const Value& v) {
    // The type name given to open is the record name that failure texts use.
    auto o = TRY(ObjectReader::open(v, "struct PlaidBalances"));
    PlaidBalances b;
    b.current = TRY(o.optional_number("current"));
    b.available = TRY(o.optional_number("available"));
    b.iso_currency_code = TRY(o.optional_text("iso_currency_code"));
    b.unofficial_currency_code = TRY(o.optional_text("unofficial_currency_code"));
    return b;
}

ReadResult<PlaidAccount> read_account(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct PlaidAccount"));
    PlaidAccount a;
    a.account_id = TRY(o.text("account_id"));
    a.name = TRY(o.text("name"));
    a.official_name = TRY(o.optional_text("official_name"));
    a.type = TRY(o.text("type"));
    a.subtype = TRY(o.optional_text("subtype"));
    a.mask = TRY(o.optional_text("mask"));
    // Balances are required: a failure inside read_balances fails this account, and through it the
    // list and the reply.
    a.balances = TRY(o.required("balances", read_balances));
    return a;
}

ReadResult<PersonalFinanceCategory> read_category(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct PersonalFinanceCategory"));
    PersonalFinanceCategory c;
    c.primary = TRY(o.text("primary"));
    c.detailed = TRY(o.text("detailed"));
    c.confidence_level = TRY(o.optional_text("confidence_level"));
    return c;
}

ReadResult<PlaidTransaction> read_transaction(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct PlaidTransaction"));
    PlaidTransaction t;
    t.transaction_id = TRY(o.text("transaction_id"));
    t.account_id = TRY(o.text("account_id"));
    t.amount = TRY(o.number("amount"));
    t.date = TRY(o.text("date"));
    t.name = TRY(o.text("name"));
    t.merchant_name = TRY(o.optional_text("merchant_name"));
    t.pending = TRY(o.boolean("pending"));
    // The category is optional, but once present both primary and detailed must be text.
    t.personal_finance_category = TRY(o.optional("personal_finance_category", read_category));
    return t;
}

ReadResult<RemovedTransaction> read_removed(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct RemovedTransaction"));
    RemovedTransaction r;
    r.transaction_id = TRY(o.text("transaction_id"));
    return r;
}

ReadResult<StreamAmount> read_stream_amount(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct StreamAmount"));
    StreamAmount a;
    a.amount = TRY(o.number("amount"));
    return a;
}

// Every element must be text; a single non-text element fails the whole list.
ReadResult<std::vector<std::string>> read_texts(const Value& v) {
    return json::read_list<std::string>(v, json::read_text);
}

ReadResult<TransactionStream> read_stream(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct TransactionStream"));
    TransactionStream s;
    s.stream_id = TRY(o.text("stream_id"));
    s.account_id = TRY(o.text("account_id"));
    s.merchant_name = TRY(o.optional_text("merchant_name"));
    s.description = TRY(o.optional_text("description"));
    s.first_date = TRY(o.optional_text("first_date"));
    s.last_date = TRY(o.optional_text("last_date"));
    s.predicted_next_date = TRY(o.optional_text("predicted_next_date"));
    s.frequency = TRY(o.optional_text("frequency"));
    s.average_amount = TRY(o.required("average_amount", read_stream_amount));
    s.status = TRY(o.optional_text("status"));
    s.transaction_ids = TRY(o.optional("transaction_ids", read_texts));
    s.personal_finance_category = TRY(o.optional("personal_finance_category", read_category));
    return s;
}

// Wraps an element reader into a reader of a whole list, the one-value form that required and
// optional take; the element reader is captured by value.
template <typename T, typename F>
auto list_of(F element) {
    return [element](const Value& v) { return json::read_list<T>(v, element); };
}

ReadResult<CreateLinkTokenResponse> read_link_token(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct CreateLinkTokenResponse"));
    CreateLinkTokenResponse r;
    r.link_token = TRY(o.text("link_token"));
    r.request_id = TRY(o.optional_text("request_id"));
    return r;
}

ReadResult<ExchangeResponse> read_exchange(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct ExchangeResponse"));
    ExchangeResponse r;
    r.access_token = TRY(o.text("access_token"));
    r.item_id = TRY(o.text("item_id"));
    r.request_id = TRY(o.optional_text("request_id"));
    return r;
}

ReadResult<AccountsResponse> read_accounts(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct AccountsResponse"));
    AccountsResponse r;
    r.accounts = TRY(o.required("accounts", list_of<PlaidAccount>(read_account)));
    return r;
}

ReadResult<TransactionsSyncResponse> read_sync(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct TransactionsSyncResponse"));
    TransactionsSyncResponse r;
    // added, modified and removed are required lists, so a page missing any of them fails to read.
    r.added = TRY(o.required("added", list_of<PlaidTransaction>(read_transaction)));
    r.modified = TRY(o.required("modified", list_of<PlaidTransaction>(read_transaction)));
    r.removed = TRY(o.required("removed", list_of<RemovedTransaction>(read_removed)));
    // Accounts alone may be missing from a page; value_or turns that into an empty vector, so
    // callers never meet an unset list.
    r.accounts = TRY(o.optional("accounts", list_of<PlaidAccount>(read_account))).value_or(std::vector<PlaidAccount>{});
    r.has_more = TRY(o.boolean("has_more"));
    // The cursor is required text, so a page without one fails rather than yielding a default.
    r.next_cursor = TRY(o.text("next_cursor"));
    r.request_id = TRY(o.optional_text("request_id"));
    return r;
}

ReadResult<RecurringGetResponse> read_recurring(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct RecurringGetResponse"));
    RecurringGetResponse r;
    r.inflow_streams = TRY(o.required("inflow_streams", list_of<TransactionStream>(read_stream)));
    r.outflow_streams = TRY(o.required("outflow_streams", list_of<TransactionStream>(read_stream)));
    return r;
}

// Both fields are required; when either is missing, parse_error in the client reports a parse
// error instead of an Api error.
ReadResult<PlaidApiErrorResponse> read_api_error(const Value& v) {
    auto o = TRY(ObjectReader::open(v, "struct PlaidApiErrorResponse"));
    PlaidApiErrorResponse r;
    r.error_code = TRY(o.text("error_code"));
    r.error_message = TRY(o.text("error_message"));
    return r;
}

// A body that is not valid JSON fails in parse_document, before any record reader runs.
template <typename T, typename F>
ReadResult<T> read_body(std::string_view body, F reader) {
    auto doc = TRY(json::parse_document(body));
    return reader(doc);
}

}  // namespace

// Each specialization pairs one reply record with its top-level reader.
template <>
ReadResult<CreateLinkTokenResponse> read_reply(std::string_view body) {
    return read_body<CreateLinkTokenResponse>(body, read_link_token);
}
template <>
ReadResult<ExchangeResponse> read_reply(std::string_view body) {
    return read_body<ExchangeResponse>(body, read_exchange);
}
template <>
ReadResult<AccountsResponse> read_reply(std::string_view body) {
    return read_body<AccountsResponse>(body, read_accounts);
}
template <>
ReadResult<TransactionsSyncResponse> read_reply(std::string_view body) {
    return read_body<TransactionsSyncResponse>(body, read_sync);
}
template <>
ReadResult<RecurringGetResponse> read_reply(std::string_view body) {
    return read_body<RecurringGetResponse>(body, read_recurring);
}
template <>
ReadResult<PlaidApiErrorResponse> read_reply(std::string_view body) {
    return read_body<PlaidApiErrorResponse>(body, read_api_error);
}

}  // namespace tavolen::plaid
