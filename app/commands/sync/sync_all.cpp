// sync_all: every active Plaid institution in turn, the names of those that
// need a new login, then the refresh of the week's outputs.
#include <set>

#include "commands/frame/guard.hpp"
#include "commands/sync/sync_commands.hpp"
#include "db/pool.hpp"
#include "log/log.hpp"
#include "notifications/refresh.hpp"
#include "sync/all_items.hpp"

namespace tavolen_lib::commands::sync {
namespace log = tavolen::log;
namespace {

struct ItemId {
    std::string item_id;
    static tavolen::Result<ItemId, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return ItemId{TRY(row.text("item_id"))};
    }
};

struct OptionalName {
    std::optional<std::string> name;
    static tavolen::Result<OptionalName, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return OptionalName{TRY(row.optional_text("institution_name"))};
    }
};

// "SELECT ... WHERE item_id IN (?, ?, ...)" for `count` ids: fixed pieces only.
std::string names_statement(std::size_t count) {
    std::string sql = "SELECT institution_name FROM plaid_items WHERE item_id IN (";
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    return sql;
}

// The items that need a new login once the run is over: those that failed
// for it now (also when marking them failed), then those already marked,
// which the run does not take but which are just as broken. Each item once.
std::vector<std::string> login_required_items(tavolen::db::Pool& pool, std::vector<std::string> failed_now) {
    auto marked = pool.fetch_all<ItemId>("SELECT item_id FROM plaid_items WHERE status = 'login_required'");
    if (!marked) return failed_now;
    std::set<std::string> seen(failed_now.begin(), failed_now.end());
    for (auto& row : *marked)
        if (seen.insert(row.item_id).second) failed_now.push_back(std::move(row.item_id));
    return failed_now;
}

}  // namespace

void to_json(Json& j, const SyncSummary& summary) {
    j = Json::object();
    j["succeeded"] = summary.succeeded;
    j["failed"] = summary.failed;
    j["login_required_institutions"] = summary.login_required_institutions;
}

std::vector<std::string> institution_names(tavolen::db::Pool& pool, const std::vector<std::string>& item_ids) {
    std::vector<std::string> names;
    for (std::size_t from = 0; from < item_ids.size(); from += kIdsPerLookup) {
        const std::size_t count = std::min(kIdsPerLookup, item_ids.size() - from);
        tavolen::db::Params params;
        params.reserve(count);
        for (std::size_t i = from; i < from + count; ++i) params.emplace_back(item_ids[i]);
        auto rows = pool.fetch_all_with<OptionalName>(names_statement(count), params);
        // A failed lookup answers no names at all, never a part of them.
        if (!rows) return {};
        for (auto& row : *rows)
            if (row.name) names.push_back(std::move(*row.name));
    }
    return names;
}

CommandResult<SyncSummary> sync_all(App& app) {
    auto session = TRY(require_unlocked_with_plaid(app));
    log::info(kLogTarget, "Starting sync_all_items");

    auto outcomes = tavolen::sync::sync_all_items(*session.pool, session.plaid);
    if (!outcomes) return tavolen::fail(CommandError("sync failed: " + outcomes.error().display()));

    SyncSummary summary;
    std::uint64_t added = 0;
    std::uint64_t modified = 0;
    std::vector<std::string> login_required_ids;
    for (const auto& [item_id, result] : *outcomes) {
        if (result) {
            ++summary.succeeded;
            added += result->added;
            modified += result->modified;
        } else if (tavolen::sync::needs_login(result.error())) {
            login_required_ids.push_back(item_id);
        }
    }
    summary.failed = outcomes->size() - summary.succeeded;
    login_required_ids = login_required_items(*session.pool, std::move(login_required_ids));
    if (!login_required_ids.empty())
        summary.login_required_institutions = institution_names(*session.pool, login_required_ids);

    log::info(kLogTarget, "sync_all_items completed",
              {{"items", outcomes->size()},
               {"succeeded", summary.succeeded},
               {"failed", summary.failed},
               {"added", added},
               {"modified", modified},
               {"login_required", summary.login_required_institutions.size()}});
    notifications::refresh_summary_and_notify(app, session.pool);
    return summary;
}

}  // namespace tavolen_lib::commands::sync
