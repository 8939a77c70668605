// The pages built into the executable: lookup, the single-page fallback,
// refused paths, content types, and that every stored file decompresses whole.
#include <gtest/gtest.h>

#include "gtk/assets/embedded_assets.hpp"

namespace tavolen_lib::assets {
namespace {

// resolve("/") answers the entry page directly, with the fallback flag clear. Route-like paths
// answer the same page with the flag set. This includes "/index.html/x", whose dot sits in an
// earlier segment, and "/transactions/a%20b", which carries an escape.
TEST(EmbeddedAssets, RootAndRoutesAnswerTheEntryPageAndFilesThemselves) {
    auto root = resolve("/");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->file->path, "index.html");
    EXPECT_FALSE(root->fallback);

    for (auto route : {"/popover", "/transactions/abc-123", "/settings/", "/index.html/x", "/transactions/a%20b"}) {
        auto r = resolve(route);
        ASSERT_TRUE(r) << route;
        EXPECT_STREQ(r->file->path, "index.html") << route;
        EXPECT_TRUE(r->fallback) << route;
    }
    // Each stored path, given a leading slash, must resolve to that same table entry (the pointers
    // are compared) and never count as a fallback.
    for (const auto& file : embedded_files()) {
        auto r = resolve("/" + std::string(file.path));
        ASSERT_TRUE(r) << file.path;
        EXPECT_EQ(r->file, &file);
        EXPECT_FALSE(r->fallback);
    }
}

// An asset-like path that is not stored is not refused: the result is present with a null file and
// no fallback, so the caller can answer not-found instead of serving the page.
TEST(EmbeddedAssets, MissingAssetLikePathsAnswerNothing) {
    for (auto path : {"/missing.js", "/_app/immutable/entry/start.0000.js", "/_app/version", "/fonts/DMSans.woff2",
                      "/fonts/x", "/favicon.ico", "/settings/logo.png", "/a/b.c/d.txt", "/%5Fapp/x"}) {
        auto r = resolve(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->file, nullptr) << path;
        EXPECT_FALSE(r->fallback) << path;
    }
    // A leading "_app" segment alone makes a path asset-like, but a dot in a segment that is not
    // the last does not, so "a.b/route" stays a route.
    EXPECT_TRUE(is_asset_like("_app/x"));
    EXPECT_FALSE(is_asset_like("a.b/route"));
}

// Each of these yields an empty result. They include "." and ".." segments written literally or
// escaped in either case, backslashes, an escaped NUL, truncated or non-hex escapes, and a path of
// over 5000 characters.
TEST(EmbeddedAssets, PathsClimbingOutOrMalformedAreRefused) {
    for (auto path : {"/../etc/passwd", "/..", "/_app/../index.html", "/%2e%2e/etc/passwd", "/%2E%2E%2Fetc",
                      "/./index.html", "/a/%2e/b", "/..%5c..%5cwindows", "/a\\b", "/%00index.html", "/%zz", "/%2",
                      "/%"}) {
        auto r = resolve(path);
        EXPECT_FALSE(r) << path;
    }
    EXPECT_FALSE(resolve("/" + std::string(5000, 'a')));
}

// The type follows the extension of the last segment only: "dir.js/noext" has none there and gets
// octet-stream. Only the text types carry a utf-8 charset.
TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
    EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("_app/immutable/entry/start.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("a/b.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("favicon.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("_app/version.json"), "application/json");
    EXPECT_EQ(content_type_for("fonts/x.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("logo.png"), "image/png");
    EXPECT_EQ(content_type_for("dir.js/noext"), "application/octet-stream");
    EXPECT_EQ(content_type_for("README"), "application/octet-stream");
}

// Each gzipped entry must inflate to exactly its recorded size. Its stored form must stay under
// that size plus 64 bytes, which bounds the gzip header and trailer overhead.
TEST(EmbeddedAssets, EveryFileDecompressesToItsSize) {
    ASSERT_NE(find_file("index.html"), nullptr);
    for (const auto& file : embedded_files()) {
        auto bytes = inflate(file);
        ASSERT_TRUE(bytes) << file.path << ": " << bytes.error();
        EXPECT_EQ(bytes->size(), file.size) << file.path;
        EXPECT_LT(file.gzipped.size(), file.size + 64) << file.path;
    }
    auto index = inflate(*find_file("index.html"));
    std::string html(index->begin(), index->end());
    EXPECT_NE(html.find("<html"), std::string::npos);
}

}  // namespace
}  // namespace tavolen_lib::assets
