#pragma once
// widget_snapshot.json in the application data directory: the latest weekly
// summary for the tray popover, readable while the data is locked. Written
// whole through a temporary file, so a reader never meets half of it.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "summary/summary_types.hpp"

namespace tavolen_lib::notifications {

inline constexpr std::string_view kWidgetSnapshotFile = "widget_snapshot.json";

using DataDir = tavolen::Result<std::filesystem::path, std::string>;

// Logs "widget_snapshot.json written" on success. The directory is not
// created here: a missing one is a write failure.
tavolen::Result<void, std::string> write_widget_snapshot(const DataDir& data_dir,
                                                         const tavolen::summary::WeeklySummary& summary);

// Removes the file; an absent one is success. The failure text is
// "failed to remove {path}: {system text}".
tavolen::Result<void, std::string> remove_widget_snapshot(const DataDir& data_dir);

// The stored summary; the error texts are the ones the popover's command
// answers. Logs nothing.
tavolen::Result<tavolen::summary::WeeklySummary, std::string> read_widget_snapshot(const DataDir& data_dir);

}  // namespace tavolen_lib::notifications
