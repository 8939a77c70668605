#pragma once
// The built pages stored in the executable, each file gzip-compressed, and
// how a request path of the app's scheme finds one of them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace tavolen_lib::assets {

struct EmbeddedFile {
    const char* path;                        // "index.html", "_app/immutable/..."
    std::span<const unsigned char> gzipped;  // the file's bytes, gzip-compressed
    std::size_t size;                        // uncompressed size
};

// Generated at build time from the web build's output.
std::span<const EmbeddedFile> embedded_files();

const EmbeddedFile* find_file(std::string_view path);

// The content type the file is served with, from its extension.
std::string_view content_type_for(std::string_view path);

// What a request path answers: its own file; the entry page when it has none
// and looks like a route (the pages' router then shows it); nothing (a 404)
// when it looks like an asset: under /_app/ or /fonts/, or a last segment with
// an extension. A stale script name then fails as a missing script instead of
// parsing the entry page as JavaScript. Paths that try to climb out of the
// root (dot segments, encoded or not, backslashes, NUL bytes) or that are not
// valid percent-encoding are refused with a reason.
struct Resolved {
    const EmbeddedFile* file;  // null: no such asset, answered 404
    bool fallback;             // the entry page standing in for a route
};

// Whether a root-relative, decoded path names an asset rather than a route.
bool is_asset_like(std::string_view relative_path);
tavolen::Result<Resolved, std::string> resolve(std::string_view request_path);

// Decompresses a file (for tests and for small responses).
tavolen::Result<std::vector<unsigned char>, std::string> inflate(const EmbeddedFile& file);

}  // namespace tavolen_lib::assets
