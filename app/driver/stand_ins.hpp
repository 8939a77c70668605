#pragma once
// The recording stand-ins that the driver puts in place of the windows, the
// tray and the URL opener; owned by the App, looked at by the queries.

#include "platform/headless/headless_tray.hpp"
#include "platform/headless/headless_windows.hpp"
#include "platform/headless/recording.hpp"

namespace tavolen_lib::driver {

struct StandIns {
    platform::HeadlessWindows* windows = nullptr;
    platform::HeadlessTray* tray = nullptr;
    platform::RecordingOpener* opener = nullptr;
};

}  // namespace tavolen_lib::driver
