#pragma once
// An App with the recording stand-ins, for tests that run the shell's code
// in-process.

#include <memory>

#include "lib/app.hpp"
#include "platform/headless/headless_tray.hpp"
#include "platform/headless/headless_windows.hpp"
#include "platform/headless/recording.hpp"

namespace tavolen_lib::testing {

struct HeadlessApp {
    platform::HeadlessWindows* windows = nullptr;
    platform::HeadlessTray* tray = nullptr;
    platform::RecordingEmitter* events = nullptr;
    platform::RecordingOpener* opener = nullptr;
    std::unique_ptr<App> app;

    explicit HeadlessApp(std::optional<DriverOptions> options = std::nullopt) {
        PlatformServices services;
        services.main_thread = std::make_unique<platform::GlibMainThread>();
        auto w = std::make_unique<platform::HeadlessWindows>();
        auto t = std::make_unique<platform::HeadlessTray>();
        auto e = std::make_unique<platform::RecordingEmitter>();
        auto o = std::make_unique<platform::RecordingOpener>();
        windows = w.get();
        tray = t.get();
        events = e.get();
        opener = o.get();
        services.windows = std::move(w);
        services.tray = std::move(t);
        services.events = std::move(e);
        services.opener = std::move(o);
        app = std::make_unique<App>(std::move(services), std::move(options));
    }
};

}  // namespace tavolen_lib::testing
