#include "platform/tray/tray_menu.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace tavolen_lib::tray {

struct TrayMenu::Impl {
    struct Slot {
        Impl* owner;
        std::string id;
    };
    DbusmenuServer* server = nullptr;
    DbusmenuMenuitem* root = nullptr;
    MenuHandler handler;
    std::vector<std::unique_ptr<Slot>> slots;  // the signal handlers' data, alive as long as the items

    static void on_activated(DbusmenuMenuitem*, guint, gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        if (slot->owner->handler) slot->owner->handler(slot->id);
    }
};

TrayMenu::TrayMenu(std::string object_path, const std::vector<MenuEntry>& entries, MenuHandler handler)
    : object_path_(std::move(object_path)), impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->server = dbusmenu_server_new(object_path_.c_str());
    impl_->root = dbusmenu_menuitem_new();
    for (const auto& entry : entries) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        if (entry.kind == MenuEntry::Kind::Separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
            auto& slot = impl_->slots.emplace_back(std::make_unique<Impl::Slot>(Impl::Slot{impl_.get(), entry.id}));
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(Impl::on_activated), slot.get());
        }
        dbusmenu_menuitem_child_append(impl_->root, item);
        g_object_unref(item);  // the root holds it
    }
    dbusmenu_server_set_root(impl_->server, impl_->root);
}

TrayMenu::~TrayMenu() {
    // The server goes first so no event reaches the items while they go.
    g_object_unref(impl_->server);
    g_object_unref(impl_->root);
}

}  // namespace tavolen_lib::tray
