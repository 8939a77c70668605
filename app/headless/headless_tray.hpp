#pragma once
// A tray without a status bar: it keeps the icons' specs and handlers so that
// the test driver can click them and choose menu items.

#include <map>
#include <optional>
#include <string>

#include "platform/tray.hpp"

namespace tavolen_lib::platform {

class HeadlessTray final : public Tray {
public:
    tavolen::Result<void, std::string> create(TrayIconSpec spec, TrayHandlers handlers) override;
    tavolen::Result<void, std::string> set_tooltip(std::string_view icon_id, std::string tooltip) override;
    std::optional<std::string> tooltip(std::string_view icon_id) const override;
    // An icon exists and the (pretended) tray host shows it; a host is there
    // until the test says otherwise.
    bool icon_shown() const override { return !icons_.empty() && host_present_; }
    void set_host_present(bool present) { host_present_ = present; }

    // Deliver an event or a menu choice to the handlers of the icon; false
    // when no such icon exists.
    bool deliver_icon_event(std::string_view icon_id, const TrayIconEvent& event);
    bool deliver_menu_item(std::string_view icon_id, const std::string& item_id);

    const TrayIconSpec* spec(std::string_view icon_id) const;
    // The first icon created, if any (the driver talks to "the" tray icon).
    std::optional<std::string> first_icon() const;

private:
    struct Icon {
        TrayIconSpec spec;
        TrayHandlers handlers;
    };
    std::map<std::string, Icon, std::less<>> icons_;
    std::optional<std::string> first_;
    bool host_present_ = true;
};

}  // namespace tavolen_lib::platform
