/*
 * Installs a GLib structured-log writer that turns each record into one event of the program's
 * logger. The record's level flags pick the level, its GLIB_DOMAIN field becomes the target and
 * its MESSAGE field the text. Records the logger's filter rejects are dropped, and every record is
 * reported handled, so GLib writes nothing itself.
 */
#include "gtk/glib_log_bridge.hpp"

#include <glib.h>

#include <string>

#include "log/log.hpp"

namespace tavolen_lib::gtk {

namespace {

tavolen::log::Level level_of(GLogLevelFlags flags) {
    // Tested most severe first: a record flagged both WARNING and MESSAGE logs as Warn.
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return tavolen::log::Level::Error;
    if (flags & G_LOG_LEVEL_WARNING) return tavolen::log::Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return tavolen::log::Level::Info;
    return tavolen::log::Level::Debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
    std::string domain = "glib";
    std::string message;
    for (gsize i = 0; i < count; ++i) {
        std::string_view key = fields[i].key;
        // A length of -1 marks a NUL-terminated string. Sized fields and null values go through
        // this branch, where only a MESSAGE with a value is kept and other keys are skipped.
        if (fields[i].length >= 0 || fields[i].value == nullptr) {
            if (key == "MESSAGE" && fields[i].value)
                message.assign(static_cast<const char*>(fields[i].value),
                               fields[i].length < 0
                                   ? std::char_traits<char>::length(static_cast<const char*>(fields[i].value))
                                   : static_cast<std::size_t>(fields[i].length));
            continue;
        }
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    auto level = level_of(flags);
    if (tavolen::log::enabled(level, domain)) tavolen::log::emit(level, domain, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_logs() { g_log_set_writer_func(write_record, nullptr, nullptr); }

}  // namespace tavolen_lib::gtk
