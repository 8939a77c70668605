#pragma once
// The tray's menu, exported on the session bus as com.canonical.dbusmenu so
// that the desktop's tray host can draw it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavolen_lib::tray {

struct MenuEntry {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string id;  // handed to the handler when chosen
    std::string label;

    static MenuEntry item(std::string id, std::string label) { return {Kind::Item, std::move(id), std::move(label)}; }
    static MenuEntry separator() { return {Kind::Separator, "", ""}; }
};

// Receives the id of each chosen entry on the main thread.
using MenuHandler = std::function<void(const std::string& id)>;

class TrayMenu {
public:
    // Exports the entries at `object_path` on the session bus.
    TrayMenu(std::string object_path, const std::vector<MenuEntry>& entries, MenuHandler handler);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    const std::string& object_path() const { return object_path_; }

private:
    struct Impl;
    std::string object_path_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavolen_lib::tray
