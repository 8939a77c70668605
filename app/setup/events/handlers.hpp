#pragma once
// How the running application answers the platform: run events (window
// close and focus, a second launch, URLs), tray icon events and the tray
// menu. All of it runs on the main thread, one event at a time.

#include <optional>
#include <string>

#include "platform/run_event.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"

namespace tavolen_lib {

class App;

// The window positioner: remembers where the tray icon last reported itself
// and places a window below it.
class TrayPositioner {
public:
    void record(const platform::TrayIconEvent& event);
    // Centred below the recorded position, inside that monitor's work area.
    // Fails when no position has been recorded yet.
    tavolen::Result<void, std::string> move_tray_bottom_center(platform::Window& window,
                                                              const platform::Windows& windows) const;

private:
    std::optional<platform::Point> icon_;
};

void handle_run_event(App& app, RunEvent& event);
void handle_tray_icon_event(App& app, TrayPositioner& positioner, const platform::TrayIconEvent& event);
void handle_tray_menu_event(App& app, const std::string& item_id);

}  // namespace tavolen_lib
