// create_plaid_link_token and create_plaid_update_link_token: a fresh Plaid
// link token per call, handed to the pages unchanged. Each success records the
// flow it starts, so that its redirect back can be recognised.
#include "commands/frame/guard.hpp"
#include "commands/sync/sync_commands.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "plaid/plaid_client.hpp"

namespace tavolen_lib::commands::sync {
namespace log = tavolen::log;
namespace {

constexpr std::string_view kClientUserId = "tavolen-user";

struct AccessToken {
    std::string value;
    static tavolen::Result<AccessToken, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return AccessToken{TRY(row.text("access_token"))};
    }
};

}  // namespace

CommandResult<std::string> create_plaid_link_token(App& app) {
    auto session = TRY(require_unlocked_with_plaid(app));
    session.pool.reset();  // nothing is read: the open store is only a precondition
    auto token = session.plaid.create_link_token(kClientUserId, std::nullopt);
    if (!token) return tavolen::fail(CommandError("Plaid create_link_token failed: " + token.error().display()));
    log::info(kLogTarget, "Plaid link_token created for JS SDK");
    app.link_flow().record_new();
    return std::move(token).value();
}

CommandResult<std::string> create_plaid_update_link_token(App& app, const std::string& item_id) {
    auto session = TRY(require_unlocked_with_plaid(app));
    auto row = session.pool->fetch_optional<AccessToken>("SELECT access_token FROM plaid_items WHERE item_id = ?",
                                                         item_id);
    if (!row) return tavolen::fail(CommandError("DB error: " + row.error().display()));
    if (!*row) return tavolen::fail(CommandError("PlaidItem not found: " + item_id));
    auto token = session.plaid.create_update_link_token(kClientUserId, (*row)->value, item_id);
    if (!token)
        return tavolen::fail(CommandError("Plaid create_update_link_token failed: " + token.error().display()));
    log::info(kLogTarget, "Plaid update link_token created for JS SDK", {{"item_id", item_id}});
    app.link_flow().record_update(item_id);
    return std::move(token).value();
}

}  // namespace tavolen_lib::commands::sync
