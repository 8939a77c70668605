#pragma once
// The platform services of an App without a display: recording stand-ins for
// the windows, the tray, the event emitter and the URL opener. The App owns
// them; the pointers stay valid as long as it lives.

#include <memory>

#include "headless/headless_tray.hpp"
#include "headless/headless_windows.hpp"
#include "headless/recording.hpp"
#include "platform/services.hpp"

namespace tavolen_lib::platform {

struct HeadlessStandIns {
    HeadlessWindows* windows = nullptr;
    HeadlessTray* tray = nullptr;
    RecordingEmitter* events = nullptr;
    RecordingOpener* opener = nullptr;
};

struct HeadlessServices {
    PlatformServices services;
    HeadlessStandIns stand_ins;
};

HeadlessServices make_headless_services(
    std::unique_ptr<RecordingEmitter> events = std::make_unique<RecordingEmitter>());

}  // namespace tavolen_lib::platform
