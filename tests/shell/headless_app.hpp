#pragma once
// An App with the recording stand-ins, for tests that run the shell's code
// in-process.

#include <memory>

#include "headless/headless_services.hpp"
#include "lib/app.hpp"

namespace tavolen_lib::testing {

struct HeadlessApp {
    platform::HeadlessWindows* windows = nullptr;
    platform::HeadlessTray* tray = nullptr;
    platform::RecordingEmitter* events = nullptr;
    platform::RecordingOpener* opener = nullptr;
    std::unique_ptr<App> app;

    explicit HeadlessApp(std::optional<DriverOptions> options = std::nullopt) {
        auto made = platform::make_headless_services();
        windows = made.stand_ins.windows;
        tray = made.stand_ins.tray;
        events = made.stand_ins.events;
        opener = made.stand_ins.opener;
        app = App::create(std::move(made.services), std::move(options)).value();
    }
};

}  // namespace tavolen_lib::testing
