#pragma once
// Windows without a screen: each remembers what was asked of it (shown,
// focused, position). Focus moves the way a window manager moves it: focusing
// one window unfocuses the others, hiding a window unfocuses it, and each
// change is reported like the real shell reports focus changes.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/windows.hpp"

namespace tavolen_lib::platform {

class HeadlessWindow final : public Window {
public:
    explicit HeadlessWindow(WindowSpec spec, class HeadlessWindows& owner);

    const std::string& label() const override { return spec_.label; }
    WindowResult show() override;
    WindowResult hide() override;
    WindowResult set_focus() override;
    tavolen::Result<bool, std::string> is_visible() const override { return visible_; }
    tavolen::Result<bool, std::string> is_focused() const override { return focused_; }
    WindowResult set_position(Point top_left) override;
    tavolen::Result<Point, std::string> position() const override;
    tavolen::Result<Size, std::string> outer_size() const override { return Size{spec_.width, spec_.height}; }

    const WindowSpec& spec() const { return spec_; }
    bool has_position() const { return position_set_; }

private:
    friend class HeadlessWindows;
    WindowSpec spec_;
    HeadlessWindows& owner_;
    bool visible_;
    bool focused_ = false;
    bool position_set_ = false;
    Point position_;
};

class HeadlessWindows final : public Windows {
public:
    using FocusListener = std::function<void(const std::string& label, bool focused)>;

    tavolen::Result<std::shared_ptr<Window>, std::string> create(const WindowSpec& spec) override;
    std::shared_ptr<Window> find(std::string_view label) const override;
    std::vector<std::shared_ptr<Window>> all() const override;
    // One 1920 by 1080 monitor with a 32-pixel panel at the top.
    std::optional<Rect> work_area_at(Point point) const override;

    std::shared_ptr<HeadlessWindow> find_headless(std::string_view label) const;
    void set_focus_listener(FocusListener listener) { focus_listener_ = std::move(listener); }

private:
    friend class HeadlessWindow;
    void change_focus(HeadlessWindow* gaining, HeadlessWindow* losing);

    std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> windows_;
    std::vector<std::string> order_;
    FocusListener focus_listener_;
};

}  // namespace tavolen_lib::platform
