/*
 * Checks the owning wrappers for GLib resources. An Owned holder drops its one reference when
 * reset or destroyed, and release() hands the raw pointer back without dropping it. out() lets a
 * GLib out-parameter fill a holder, freeing what the holder had before. Strv and ObjectList free
 * string arrays and object lists together with their contents. Finalisation is observed through a
 * weak reference that sets a flag.
 */
#include "platform/glib_owned.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace tavolen_lib::glib {
namespace {

// Whether the object behind `weak` has been finalised.
struct Finalised {
    bool value = false;
    // Matches the GWeakNotify signature; `data` is the Finalised passed to g_object_weak_ref.
    static void on_finalise(gpointer data, GObject*) { static_cast<Finalised*>(data)->value = true; }
};

TEST(GlibOwned, AnObjectIsReleasedOnceWhenItsOwnerGoes) {
    Finalised finalised;
    {
        // g_object_new gives one reference, which `object` adopts. `second` adopts an extra one
        // from g_object_ref, so finalisation waits until both are dropped.
        Owned<GObject> object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        g_object_weak_ref(object.get(), Finalised::on_finalise, &finalised);
        Owned<GObject> second(G_OBJECT(g_object_ref(object.get())));
        object.reset();
        EXPECT_FALSE(finalised.value);  // `second` still holds its reference
    }
    EXPECT_TRUE(finalised.value);
}

TEST(GlibOwned, ReleaseHandsTheReferenceBack) {
    Finalised finalised;
    Owned<GObject> object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    g_object_weak_ref(object.get(), Finalised::on_finalise, &finalised);
    GObject* raw = object.release();
    EXPECT_EQ(object.get(), nullptr);
    EXPECT_FALSE(finalised.value);
    g_object_unref(raw);
    EXPECT_TRUE(finalised.value);
}

// The port 99999999 is out of range, so the split fails with G_URI_ERROR_BAD_PORT. "mailto:" has
// no host, so `host` stays null and is compared as empty.
TEST(GlibOwned, OutFillsTheOwnerOnceTheCallsExpressionEnds) {
    struct Case {
        const char* text;
        bool parses;
        std::string scheme;
        std::string host;
    };
    const Case cases[] = {
        {"https://example.com/a?b", true, "https", "example.com"},
        {"mailto:someone@example.com", true, "mailto", ""},
        {"http://example.com:99999999/", false, "", ""},
    };
    for (const auto& c : cases) {
        String scheme;
        String host;
        Error error;
        const bool parsed = g_uri_split(c.text, G_URI_FLAGS_NONE, out(scheme), nullptr, out(host), nullptr, nullptr,
                                        nullptr, nullptr, out(error)) != FALSE;
        EXPECT_EQ(parsed, c.parses) << c.text;
        EXPECT_EQ(error == nullptr, c.parses) << c.text;
        if (!c.parses) {
            EXPECT_TRUE(g_error_matches(error.get(), G_URI_ERROR, G_URI_ERROR_BAD_PORT)) << c.text;
            continue;
        }
        EXPECT_EQ(scheme.get(), c.scheme) << c.text;
        EXPECT_EQ(host ? std::string(host.get()) : std::string(), c.host) << c.text;
    }
}

TEST(GlibOwned, OutFreesWhatTheOwnerHeldBefore) {
    // GLib expects a GError pointer to be null on entry, so out() has to free the old error first.
    // The test sees only the new NOENT error afterwards, and `contents` is cleared.
    Error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "first"));
    String contents(g_strdup("stale"));
    ASSERT_FALSE(g_file_get_contents("/nonexistent/tavolen", out(contents), nullptr, out(error)));
    EXPECT_EQ(contents.get(), nullptr);
    ASSERT_NE(error.get(), nullptr);
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));  // the first error is gone
}

TEST(GlibOwned, StringArraysAndListsFreeWhatTheyHold) {
    // A limit of -1 means no limit, so "a:b:c" splits into three strings.
    Strv words(g_strsplit("a:b:c", ":", -1));
    ASSERT_EQ(g_strv_length(words.get()), 3u);
    EXPECT_STREQ(words.get()[2], "c");

    Finalised finalised;
    {
        ObjectList list;
        GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
        g_object_weak_ref(object, Finalised::on_finalise, &finalised);
        // release() hands the list head to g_list_prepend, which returns a new head, and reset
        // re-adopts it. The list's destructor then drops the object's reference.
        list.reset(g_list_prepend(list.release(), object));
        EXPECT_FALSE(finalised.value);
    }
    EXPECT_TRUE(finalised.value);
}

}  // namespace
}  // namespace tavolen_lib::glib
