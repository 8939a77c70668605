/*
 * Builds a dbusmenu tree from a list of entries, exports it through a DbusmenuServer at the given
 * object path, and routes each item's activation to the caller's handler by the entry's id. The
 * constructor fills the Impl once. Every non-separator item gets a heap-allocated Slot whose
 * pointer is the signal's user data, so the Impl must outlive the items. The destructor tears down
 * the server before the root.
 */
#include "platform/tray/tray_menu.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "platform/glib_owned.hpp"

namespace tavolen_lib::tray {

struct TrayMenu::Impl {
    // Pairs the owning Impl with the entry id. Each Slot lives in its own heap block, so the
    // pointer given to g_signal_connect stays valid when the slots vector reallocates.
    struct Slot {
        Impl* owner;
        std::string id;
    };
    glib::Owned<DbusmenuServer> server;
    glib::Owned<DbusmenuMenuitem> root;
    MenuHandler handler;
    std::vector<std::unique_ptr<Slot>> slots;  // the signal handlers' data, alive as long as the items

    // The item and numeric arguments are unused, because the id comes from the slot. An empty
    // handler makes the activation do nothing.
    static void on_activated(DbusmenuMenuitem*, guint, gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        if (slot->owner->handler) slot->owner->handler(slot->id);
    }
};

TrayMenu::TrayMenu(std::string object_path, const std::vector<MenuEntry>& entries, MenuHandler handler)
    : object_path_(std::move(object_path)), impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->server.reset(dbusmenu_server_new(object_path_.c_str()));
    impl_->root.reset(dbusmenu_menuitem_new());
    for (const auto& entry : entries) {
        glib::Owned<DbusmenuMenuitem> owned(dbusmenu_menuitem_new());
        DbusmenuMenuitem* item = owned.get();
        // A separator gets only the type property: no label, no enabled flag and no signal
        // connection, so activating it reaches no handler.
        if (entry.kind == MenuEntry::Kind::Separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
            // impl_.get() is stable because the Impl is heap-allocated and TrayMenu cannot be
            // copied. The Slot holds its own copy of the id, so the entries vector need not
            // outlive the menu.
            auto& slot = impl_->slots.emplace_back(std::make_unique<Impl::Slot>(Impl::Slot{impl_.get(), entry.id}));
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(Impl::on_activated), slot.get());
        }
        dbusmenu_menuitem_child_append(impl_->root.get(), item);  // the root holds it from here
    }
    dbusmenu_server_set_root(impl_->server.get(), impl_->root.get());
}

TrayMenu::~TrayMenu() {
    // The server goes first so no event reaches the items while they go.
    impl_->server.reset();
    impl_->root.reset();
}

}  // namespace tavolen_lib::tray
