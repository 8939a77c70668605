#pragma once

// Owners of what GLib hands over. Each frees its pointer once, with the
// function GLib pairs with the type, when the owner goes; a transfer of
// ownership back to GLib is an explicit release().
//
//     glib::Error error;
//     glib::Variant reply(g_dbus_connection_call_sync(..., glib::out(error)));
//     if (!reply) return fail(error->message);
#include <glib-object.h>

#include <memory>

namespace tavolen_lib::glib {

// A unique_ptr deleter that calls `Free`, GLib's free or unref function for
// the pointer's type.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* pointer) const noexcept {
        Free(pointer);
    }
};

template <typename T, auto Free>
using OwnedBy = std::unique_ptr<T, FreeWith<Free>>;

// One reference to a GObject (or to an interface a GObject implements).
template <typename T>
using Owned = OwnedBy<T, g_object_unref>;

using String = OwnedBy<gchar, g_free>;
using Strv = OwnedBy<gchar*, g_strfreev>;
using Error = OwnedBy<GError, g_error_free>;
using Variant = OwnedBy<GVariant, g_variant_unref>;
using Bytes = OwnedBy<GBytes, g_bytes_unref>;
using KeyFile = OwnedBy<GKeyFile, g_key_file_free>;
using HashTable = OwnedBy<GHashTable, g_hash_table_unref>;
using MainContext = OwnedBy<GMainContext, g_main_context_unref>;
using MainLoop = OwnedBy<GMainLoop, g_main_loop_unref>;
using Source = OwnedBy<GSource, g_source_unref>;

// A list that holds a reference to each of its GObjects.
inline void free_object_list(GList* list) noexcept { g_list_free_full(list, g_object_unref); }
using ObjectList = OwnedBy<GList, free_object_list>;

// The `T**` out-parameter of a GLib call, filling `owner`: what the call
// stores there is owned once the full expression that holds the call ends
// (an if's condition, a declaration). Whatever `owner` held before is freed.
// A variadic out-parameter (g_variant_get) needs a raw pointer: the
// compilers refuse this class there.
template <typename Owner>
class OutParameter {
    using Pointer = typename Owner::pointer;

public:
    explicit OutParameter(Owner& owner) noexcept : owner_(owner) {}
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;
    ~OutParameter() { owner_.reset(stored_); }

    operator Pointer*() noexcept { return &stored_; }  // NOLINT(google-explicit-constructor): stands in for `&raw`

private:
    Owner& owner_;
    Pointer stored_ = nullptr;
};

template <typename T, typename Deleter>
OutParameter<std::unique_ptr<T, Deleter>> out(std::unique_ptr<T, Deleter>& owner) noexcept {
    return OutParameter<std::unique_ptr<T, Deleter>>(owner);
}

}  // namespace tavolen_lib::glib
