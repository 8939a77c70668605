#include "headless/headless_services.hpp"

#include "platform/main_thread.hpp"

namespace tavolen_lib::platform {

HeadlessServices make_headless_services(std::unique_ptr<RecordingEmitter> events) {
    HeadlessServices made;
    auto windows = std::make_unique<HeadlessWindows>();
    auto tray = std::make_unique<HeadlessTray>();
    auto opener = std::make_unique<RecordingOpener>();
    // The pointers are taken before the moves below; moving a unique_ptr leaves the object it owns
    // where it was.
    made.stand_ins = {windows.get(), tray.get(), events.get(), opener.get()};
    made.services.main_thread = std::make_unique<GlibMainThread>();
    made.services.windows = std::move(windows);
    made.services.tray = std::move(tray);
    made.services.events = std::move(events);
    made.services.opener = std::move(opener);
    return made;
}

}  // namespace tavolen_lib::platform
