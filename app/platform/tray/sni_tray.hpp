#pragma once
// The shell's tray on a Linux desktop: each icon is a StatusNotifierItem on
// the session bus. Main thread only, like the interface it implements.

#include <map>
#include <memory>
#include <string>

#include "platform/tray.hpp"
#include "platform/tray/status_notifier_item.hpp"

namespace tavolen_lib::platform {

class StatusNotifierTray final : public Tray {
public:
    tavolen::Result<void, std::string> create(TrayIconSpec spec, TrayHandlers handlers) override;
    tavolen::Result<void, std::string> set_tooltip(std::string_view icon_id, std::string tooltip) override;
    std::optional<std::string> tooltip(std::string_view icon_id) const override;
    // An item registered with the current StatusNotifierWatcher.
    bool icon_shown() const override;

private:
    std::map<std::string, std::unique_ptr<tray::StatusNotifierItem>, std::less<>> items_;
};

}  // namespace tavolen_lib::platform
