#include "notifications/widget_snapshot.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/bounded_read.hpp"
#include "log/log.hpp"
#include "notifications/notifications_log.hpp"
#include "notifications/private_file.hpp"
#include "summary/summary_json.hpp"

namespace tavolen_lib::notifications {

tavolen::Result<void, std::string> write_widget_snapshot(const DataDir& data_dir,
                                                         const tavolen::summary::WeeklySummary& summary) {
    if (!data_dir) return tavolen::fail("failed to resolve app_data_dir: " + data_dir.error());
    const auto path = *data_dir / kWidgetSnapshotFile;
    // The summary's writer replaces text that is not UTF-8 and cannot fail,
    // so "failed to serialize snapshot: {}" has no cause here.
    const std::string bytes = tavolen::summary::write_json(summary);
    // Every unlock writes the file again before the popover can show it, so
    // after a crash a lost write is replaced before anyone reads it; the
    // rename alone keeps readers from meeting half of it.
    if (auto written = write_private_file(path, bytes, Flush::None); !written)
        return tavolen::fail("failed to write widget_snapshot.json: " + written.error());
    tavolen::log::info(kLogTarget, "widget_snapshot.json written", {{"path", path.string()}});
    return {};
}

tavolen::Result<tavolen::summary::WeeklySummary, std::string> read_widget_snapshot(const DataDir& data_dir) {
    if (!data_dir) return tavolen::fail("failed to resolve app_data_dir: " + data_dir.error());
    const auto path = *data_dir / kWidgetSnapshotFile;
    const auto not_found = [&](const std::string& why) {
        return tavolen::fail("widget_snapshot.json not found at " + path.string() + ": " + why);
    };
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return not_found(std::string(std::strerror(errno ? errno : ENOENT)) + " (os error " +
                              std::to_string(errno ? errno : ENOENT) + ")");
    std::string text;
    if (!tavolen::read_at_most(in, kMaxWidgetSnapshotBytes, text))
        return tavolen::fail("failed to deserialize widget_snapshot.json: larger than " +
                             std::to_string(kMaxWidgetSnapshotBytes) + " bytes");
    if (in.bad()) return not_found(std::strerror(errno ? errno : EIO));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return not_found("stream did not contain valid UTF-8");
    auto summary = tavolen::summary::read_weekly_summary(text);
    if (!summary) return tavolen::fail("failed to deserialize widget_snapshot.json: " + summary.error());
    return summary;
}

tavolen::Result<void, std::string> remove_widget_snapshot(const DataDir& data_dir) {
    if (!data_dir) return tavolen::fail("failed to resolve app_data_dir: " + data_dir.error());
    const auto path = *data_dir / kWidgetSnapshotFile;
    std::error_code ec;
    const bool removed = std::filesystem::remove(path, ec);  // false without error: not there
    if (ec) return tavolen::fail("failed to remove " + path.string() + ": " + ec.message());
    if (removed) tavolen::log::info(kLogTarget, "widget_snapshot.json removed", {{"path", path.string()}});
    return {};
}

}  // namespace tavolen_lib::notifications
