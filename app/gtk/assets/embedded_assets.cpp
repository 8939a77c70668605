/*
 * Maps request paths to the gzipped files built into the executable. resolve decodes and vets a
 * path, then returns the exact file, a not-found for asset-like paths, or the entry page for
 * anything else so that page routes load the app. content_type_for names the MIME type from the
 * extension, and inflate decompresses a whole file in one converter call.
 */
#include "gtk/assets/embedded_assets.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <utility>

#include "common/percent_decode.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::assets {

namespace {

constexpr std::string_view kEntryPage = "index.html";

}  // namespace

const EmbeddedFile* find_file(std::string_view path) {
    auto files = embedded_files();
    // A linear search by exact path, compared without a leading slash.
    auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return path == f.path; });
    return it == files.end() ? nullptr : &*it;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
    }};
    // Only the last dot of the last segment counts, and case matters: "_app/x.min.js" gives .js,
    // while "a.JS" and "README" fall back to octet-stream.
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view ext = name.substr(dot);
        for (const auto& [e, type] : kTypes)
            if (e == ext) return type;
    }
    return "application/octet-stream";
}

bool is_asset_like(std::string_view relative_path) {
    // "favicon.ico" counts as an asset, while "accounts/42" does not and so falls through to the
    // entry page.
    if (relative_path.starts_with("_app/") || relative_path.starts_with("fonts/")) return true;
    auto slash = relative_path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
    return name.find('.') != std::string_view::npos;
}

tavolen::Result<Resolved, std::string> resolve(std::string_view request_path) {
    // The length bound applies to the raw path, before any escape is decoded.
    if (request_path.size() > 4096) return tavolen::fail(std::string("path too long"));
    auto decoded = tavolen::percent_decode(request_path, tavolen::MalformedEscape::Refuse);
    if (!decoded) return tavolen::fail(std::string("malformed path: bad escape"));
    std::string path = std::move(*decoded);
    // Checked after decoding, so the escaped forms %00 and %5C are caught as well.
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return tavolen::fail(std::string("path refused"));
    // Refuse any dot segment rather than normalise it: the pages never ask
    // for one, so one is always someone trying to leave the root.
    std::size_t start = 0;
    // The <= bound also visits the empty segment after a trailing slash; "/a/../b" splits into "",
    // "a" and "..", and is refused, as is "%2e%2e" once decoded.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view segment(path.data() + start, end - start);
        if (segment == "." || segment == "..") return tavolen::fail(std::string("path refused"));
        start = end + 1;
    }
    std::string_view relative = path;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    // "/" and "" both resolve to the entry page.
    if (relative.empty()) relative = kEntryPage;
    if (const EmbeddedFile* file = find_file(relative)) return Resolved{file, false};
    if (is_asset_like(relative)) return Resolved{nullptr, false};
    const EmbeddedFile* entry = find_file(kEntryPage);
    if (entry == nullptr) return tavolen::fail(std::string("no entry page built in"));
    // The true flag marks an entry-page fallback: "/accounts/42" is not built in and has no dot,
    // so it gets index.html with true.
    return Resolved{entry, true};
}

tavolen::Result<std::vector<unsigned char>, std::string> inflate(const EmbeddedFile& file) {
    glib::Owned<GConverter> decompressor(G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP)));
    // One byte beyond the expected size; the vector is trimmed afterwards to what was actually
    // written.
    std::vector<unsigned char> out(file.size + 1);
    gsize read = 0;
    gsize written = 0;
    glib::Error error;
    GConverterResult r = g_converter_convert(decompressor.get(), file.gzipped.data(), file.gzipped.size(),
                                             out.data(), out.size(), G_CONVERTER_INPUT_AT_END, &read, &written,
                                             glib::out(error));
    // Only a stream finished in this single call counts; when GLib gives no error, the message
    // says incomplete data.
    if (r != G_CONVERTER_FINISHED) {
        std::string message = error ? error->message : "incomplete data";
        return tavolen::fail("cannot decompress " + std::string(file.path) + ": " + message);
    }
    out.resize(written);
    return out;
}

}  // namespace tavolen_lib::assets
