#pragma once
// The platform services an App is built with: one real set for the desktop,
// one headless set for the test driver.

#include <memory>

#include "platform/event_emitter.hpp"
#include "platform/main_thread.hpp"
#include "platform/tray.hpp"
#include "platform/url_opener.hpp"
#include "platform/windows.hpp"

namespace tavolen_lib {

struct PlatformServices {
    std::unique_ptr<platform::MainThread> main_thread;
    std::unique_ptr<platform::Windows> windows;
    std::unique_ptr<platform::Tray> tray;
    std::unique_ptr<platform::EventEmitter> events;
    std::unique_ptr<platform::UrlOpener> opener;
};

}  // namespace tavolen_lib
