#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "platform/updater/executable_install.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/updater.hpp"
#include "platform/updater/version.hpp"
#include "update_fixtures.hpp"

namespace tavolen_lib::updater {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::base64;

// Views the string's bytes as unsigned chars without copying, so the span is valid only while `s`
// lives; callers pass temporaries that last until the end of the full expression.
std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Reads the whole file in binary mode so NUL and high bytes compare exactly; a missing file yields
// an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UpdateVersion, ParsesAndOrdersLikeSemanticVersions) {
    // Dereferences the parse result, so only strings known to be valid go through this helper.
    auto v = [](const char* t) { return *Version::parse(t); };
    EXPECT_LT(v("0.2.11"), v("0.2.12"));
    EXPECT_LT(v("0.2.11"), v("0.3.0"));
    EXPECT_LT(v("0.2.9"), v("0.2.11"));  // numeric, not text order
    EXPECT_LT(v("0.2.11"), v("1.0.0"));
    EXPECT_LT(v("0.2.12-rc.1"), v("0.2.12"));
    EXPECT_LT(v("0.2.11"), v("0.2.12-rc.1"));
    EXPECT_LT(v("0.2.11-beta"), v("0.2.11"));
    // With an equal prefix of identifiers, the shorter pre-release list sorts first.
    EXPECT_LT(v("1.0.0-alpha"), v("1.0.0-alpha.1"));
    EXPECT_LT(v("1.0.0-alpha.2"), v("1.0.0-alpha.10"));
    // A numeric identifier sorts before an alphanumeric one.
    EXPECT_LT(v("1.0.0-2"), v("1.0.0-alpha"));
    EXPECT_EQ(v("v0.2.11"), v("0.2.11"));
    EXPECT_EQ(v("0.2.11+build.7"), v("0.2.11"));
    EXPECT_EQ(v("0.3.0-rc.1").to_string(), "0.3.0-rc.1");
    // Each must fail: empty, too few or too many parts, a leading zero, a non-numeric part, an
    // empty pre-release or empty identifier, a leading sign, surrounding spaces, a number too
    // large to hold, and a non-ASCII byte.
    for (const char* bad : {"", "0.2", "0.2.11.1", "01.2.3", "0.2.x", "0.2.11-", "0.2.11-a..b", "-1.0.0", " 0.2.12",
                            "0.2.12 ", "99999999999999999999.0.0", "0.2.11-\xff"}) {
        EXPECT_FALSE(Version::parse(bad)) << bad;
    }
}

TEST(UpdateManifest, ReadsTopLevelOrPlatformEntry) {
    auto flat = parse_manifest(R"({"version":"0.3.0","notes":"n","pub_date":"d","url":"https://x/p","signature":"s"})");
    ASSERT_TRUE(flat) << flat.error();
    EXPECT_EQ(flat->version.to_string(), "0.3.0");
    EXPECT_EQ(flat->url, "https://x/p");
    EXPECT_EQ(flat->notes, "n");

    // The platforms entry for linux-x86_64 wins over the top-level url and signature, so this
    // expectation and the error text below assume a linux-x86_64 build.
    auto per_platform = parse_manifest(
        R"({"version":"v0.3.0","url":"https://x/top","signature":"t",
            "platforms":{"darwin-aarch64":{"url":"https://x/mac","signature":"m"},
                         "linux-x86_64":{"url":"https://x/linux","signature":"l"}}})");
    ASSERT_TRUE(per_platform);
    EXPECT_EQ(per_platform->url, "https://x/linux");
    EXPECT_EQ(per_platform->signature, "l");
    // No notes anywhere in this manifest, so the field stays empty.
    EXPECT_FALSE(per_platform->notes);
}

TEST(UpdateManifest, RefusesWhatIsNotAManifest) {
    // Pairs of body and exact error text; a wrong-typed version reads as missing, while a string
    // that fails to parse is quoted back.
    const std::pair<const char*, const char*> cases[] = {
        {"<html>not json</html>", "invalid update manifest: not a JSON object"},
        {"", "invalid update manifest: not a JSON object"},
        {"[1,2]", "invalid update manifest: not a JSON object"},
        {R"({"url":"https://x","signature":"s"})", "invalid update manifest: no version"},
        {R"({"version":3,"url":"https://x","signature":"s"})", "invalid update manifest: no version"},
        {R"({"version":"three","url":"https://x","signature":"s"})", "invalid update manifest: bad version 'three'"},
        {R"({"version":"0.3.0","signature":"s"})", "invalid update manifest: no url or signature"},
        {R"({"version":"0.3.0","platforms":{"windows-x86_64":{}}})",
         "invalid update manifest: no package for linux-x86_64"},
    };
    for (const auto& [body, text] : cases) {
        auto parsed = parse_manifest(body);
        ASSERT_FALSE(parsed) << body;
        EXPECT_EQ(parsed.error(), text);
    }
}

// Each test gets a fresh throw-away key pair; key() parses its base64 form anew on every call.
class MinisignTest : public ::testing::Test {
protected:
    tavolen::testing::MinisignKeys keys;
    MinisignPublicKey key() const { return *MinisignPublicKey::parse(keys.public_key_base64()); }
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheExactBytes) {
    // The separate literal keeps E out of the hex escape, and the explicit length keeps the NUL
    // byte and what follows it.
    const std::string package = std::string("\x7f" "ELF new tavolen\0binary", 22);
    EXPECT_TRUE(key().verify(bytes_of(package), keys.sign(package)));
    // The base64 of the whole .minisig text is accepted as well, which is the form the manifest
    // carries.
    EXPECT_TRUE(key().verify(bytes_of(package), base64(keys.sign(package))));
    EXPECT_TRUE(key().verify(bytes_of(package), keys.sign(package, /*legacy=*/true)));
}

TEST_F(MinisignTest, PublicKeyIsAcceptedInEachOfItsForms) {
    auto text = keys.public_key_file_text();
    auto from_text = MinisignPublicKey::parse(text);
    // Parses the key from the text after the first line, that is, without its untrusted comment.
    auto from_line = MinisignPublicKey::parse(text.substr(text.find('\n') + 1));
    ASSERT_TRUE(from_text);
    ASSERT_TRUE(from_line);
    EXPECT_EQ(from_text->key_id_hex(), key().key_id_hex());
    EXPECT_NE(text.find("public key " + key().key_id_hex() + "\n"), std::string::npos);  // as minisign names it
    EXPECT_EQ(keys.public_key_base64().size(), 152u);
    // Each must be refused rather than parsed into a key.
    for (const char* bad : {"", "not base64 !!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK", "RWQ="}) {
        EXPECT_FALSE(MinisignPublicKey::parse(bad)) << bad;
    }
}

TEST_F(MinisignTest, RefusesTamperedTruncatedForeignAndGarbageSignatures) {
    const std::string package = "new tavolen";
    const std::string sig = keys.sign(package);
    tavolen::testing::MinisignKeys other;

    // One byte appended to the signed data must fail the Ed25519 check.
    auto changed_package = key().verify(bytes_of(std::string("new tavolenX")), sig);
    ASSERT_FALSE(changed_package);
    EXPECT_EQ(changed_package.error(), "invalid signature: the package does not match its signature");

    auto foreign = key().verify(bytes_of(package), other.sign(package));
    ASSERT_FALSE(foreign);
    // The error names the key we expected, not the one that signed.
    EXPECT_EQ(foreign.error(), "invalid signature: made with another key than " + key().key_id_hex());

    std::string comment_changed = sig;
    // Rewrites part of the trusted comment that the signer wrote; only the comment changes, so the
    // global signature over signature and comment no longer matches.
    comment_changed.replace(comment_changed.find("tavolen test package"), 7, "TAVOLEN");
    auto comment = key().verify(bytes_of(package), comment_changed);
    ASSERT_FALSE(comment);
    EXPECT_EQ(comment.error(), "invalid signature: the trusted comment does not match");

    // Flip one bit of the Ed25519 signature itself.
    std::string flipped = sig;
    auto line2 = flipped.find('\n') + 1;
    // Writes 'B' if the character is already 'A', so the character always changes.
    flipped[line2 + 20] = flipped[line2 + 20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(key().verify(bytes_of(package), flipped));

    // Half a signature, one cut before its trusted comment, empty and garbage text, base64
    // garbage, and a public key file in place of a signature.
    for (const std::string& bad : {sig.substr(0, sig.size() / 2), sig.substr(0, sig.find("trusted comment")),
                                   std::string(""), std::string("garbage"), base64("garbage"),
                                   keys.public_key_file_text()}) {
        EXPECT_FALSE(key().verify(bytes_of(package), bad)) << bad;
    }
}

// A running copy of "Tavolen 0.2.11" in a folder of its own, an update
// server and a signer.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        executable = dir / "tavolen";
        // The content is plain text, which is enough to compare against after a refused update.
        std::ofstream(executable, std::ios::binary) << old_program;
        // Mode rwxr-xr-x, which the install test checks is kept on the replaced file.
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    }

    // The endpoint path can be changed to aim the check at a path the server does not serve.
    Updater updater(std::string endpoint_path = "/update.json") const {
        UpdaterSettings s;
        s.endpoint = server.url(endpoint_path);
        s.public_key = keys.public_key_base64();
        s.current_version = "0.2.11";
        s.executable = executable;
        // Trusts the fake server's test CA; without it the TLS connection fails.
        s.ca_pem = server.ca_pem();
        auto u = Updater::create(s);
        EXPECT_TRUE(u) << (u ? "" : u.error());
        return std::move(*u);
    }

    // The package is always served at /tavolen-new; the manifest may point elsewhere through
    // package_url, and the signature is base64-encoded because the manifest carries it that way.
    void offer(const std::string& version, const std::string& package, const std::string& signature,
               const std::string& package_url = "") {
        server.serve("/tavolen-new", package);
        nlohmann::json manifest = {{"version", version},
                                   {"notes", "Faster sync"},
                                   {"pub_date", "2026-01-05T08:00:00Z"},
                                   {"url", package_url.empty() ? server.url("/tavolen-new") : package_url},
                                   {"signature", base64(signature)}};
        server.serve("/update.json", manifest.dump());
    }

    // The old bytes must still be there and the folder must hold only the executable, so no
    // downloaded copy or temporary file was left.
    void expect_untouched() const {
        EXPECT_EQ(read_file(executable), old_program);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 1u) << "a temporary copy was left behind";
    }

    tavolen::testing::TempDir dir;
    tavolen::testing::UpdateServer server;
    tavolen::testing::MinisignKeys keys;
    fs::path executable;
    const std::string old_program = "#!old tavolen 0.2.11";
    const std::string new_program = std::string("\x7f" "ELF tavolen 0.3.0\0\xff", 20);
};

TEST_F(UpdaterTest, InstallsASignedNewerVersionInPlaceOfTheExecutable) {
    offer("0.3.0", new_program, keys.sign(new_program));
    auto u = updater();
    auto found = u.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version.to_string(), "0.3.0");
    EXPECT_EQ((*found)->notes, "Faster sync");

    auto installed = u.download_and_install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(executable), new_program);
    // Mode bits outside the permission mask are dropped before comparing.
    auto perms = fs::status(executable).permissions();
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    // A single entry means the replacement went over the old file and left no temporary beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(UpdaterTest, LegacySignatureFormIsAcceptedToo) {
    offer("0.2.12", new_program, keys.sign(new_program, /*legacy=*/true));
    ASSERT_TRUE(updater().download_and_install());
    EXPECT_EQ(read_file(executable), new_program);
}

TEST_F(UpdaterTest, SameOrOlderVersionIsNoUpdate) {
    // All are equal to or older than 0.2.11: a "v" prefix and build metadata do not change the
    // version, and a release candidate of 0.2.11 sorts below it.
    for (const char* version : {"0.2.11", "0.2.10", "0.1.99", "0.2.11-rc.1", "v0.2.11", "0.2.11+rebuild"}) {
        offer(version, new_program, keys.sign(new_program));
        auto found = updater().check();
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(found->has_value()) << version;
        auto installed = updater().download_and_install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "no update available");
    }
    // No package was ever fetched when the version was not newer.
    EXPECT_EQ(server.hits("/tavolen-new"), 0);
    expect_untouched();
}

TEST_F(UpdaterTest, BadManifestsFailTheCheckAndInstallNothing) {
    server.serve("/update.json", "<html>maintenance</html>");
    auto not_json = updater().download_and_install();
    ASSERT_FALSE(not_json);
    EXPECT_EQ(not_json.error(), "invalid update manifest: not a JSON object");

    // A 500 status is reported as a download failure even though the body would parse.
    server.serve("/update.json", "{}", 500);
    auto server_error = updater().check();
    ASSERT_FALSE(server_error);
    EXPECT_EQ(server_error.error(), "failed to download " + server.url("/update.json") + ": HTTP 500");

    auto missing = updater("/nothing-here.json").check();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("HTTP 404"), std::string::npos);
    expect_untouched();
}

TEST_F(UpdaterTest, PackageOfferedOverHttpIsRefused) {
    std::string http_url = server.url("/tavolen-new");
    http_url.replace(0, 5, "http");
    offer("0.3.0", new_program, keys.sign(new_program), http_url);
    auto found = updater().check();
    ASSERT_FALSE(found);
    // The check itself refuses, before any download, so hits stays zero.
    EXPECT_EQ(found.error(), "refusing an update offered over an insecure connection: " + http_url);
    EXPECT_FALSE(updater().download_and_install());
    EXPECT_EQ(server.hits("/tavolen-new"), 0);
    expect_untouched();
}

TEST_F(UpdaterTest, RedirectToHttpIsNotFollowed) {
    offer("0.3.0", new_program, keys.sign(new_program), server.url("/moved"));
    std::string http_url = server.url("/tavolen-new");
    // The manifest's https URL answers with a redirect to the plain-http copy of the package.
    server.redirect("/moved", http_url.replace(0, 5, "http"));
    auto installed = updater().download_and_install();
    ASSERT_FALSE(installed);
    // A prefix test: rfind at position 0 returns 0 only when the error starts with this text.
    EXPECT_EQ(installed.error().rfind("failed to download " + server.url("/moved") + ": ", 0), 0u) << installed.error();
    expect_untouched();
}

TEST_F(UpdaterTest, BadSignaturesInstallNothing) {
    tavolen::testing::MinisignKeys other;
    const std::string good_sig = keys.sign(new_program);
    // Pairs of signature and exact error: 40 characters cut from the end break the trusted comment
    // signature, the first line alone is incomplete, another key names the expected key id, and
    // empty text is not minisign.
    const std::pair<std::string, std::string> cases[] = {
        {keys.sign("some other program"), "invalid signature: the package does not match its signature"},
        {good_sig.substr(0, good_sig.size() - 40), "invalid signature: malformed trusted comment signature"},
        {good_sig.substr(0, good_sig.find('\n')), "invalid signature: incomplete minisign signature"},
        {other.sign(new_program), "invalid signature: made with another key than " +
                                      MinisignPublicKey::parse(keys.public_key_base64())->key_id_hex()},
        {"", "invalid signature: not a minisign signature"},
    };
    for (const auto& [signature, text] : cases) {
        offer("0.3.0", new_program, signature);
        // A new capture per case, so exactly one "Update refused" entry is counted for each
        // attempt.
        tavolen::log::Capture capture;
        auto installed = updater().download_and_install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), text);
        EXPECT_EQ(capture.find("Update refused").size(), 1u);
        expect_untouched();
    }
}

TEST_F(UpdaterTest, PackageChangedAfterSigningIsRefused) {
    offer("0.3.0", new_program, keys.sign(new_program));
    // Serving the path again changes the package after it was signed; the manifest and signature
    // stay as offered.
    server.serve("/tavolen-new", new_program + "\n#appended by a mirror");
    auto installed = updater().download_and_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "invalid signature: the package does not match its signature");
    expect_untouched();
}

TEST_F(UpdaterTest, ExecutableOfAnotherOwnerIsLeftToThePackageManager) {
    // Handing the file to another owner requires root, so the test skips otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another owner";
    ASSERT_EQ(chown(executable.c_str(), 65534, 65534), 0);
    offer("0.3.0", new_program, keys.sign(new_program));
    auto installed = updater().download_and_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kPackageManagedText);
    // Ownership is checked before fetching, so the package is never downloaded.
    EXPECT_EQ(server.hits("/tavolen-new"), 0);
    expect_untouched();
}

TEST(UpdaterInstall, PackageManagerFoldersAndOddFilesAreNotReplaced) {
    // Files and folders under the system's package paths are refused with the same text as a
    // foreign owner.
    EXPECT_EQ(check_replaceable("/usr/bin/env").error(), kPackageManagedText);
    EXPECT_EQ(check_replaceable("/usr/lib").error(), kPackageManagedText);
    EXPECT_EQ(check_replaceable("/nonexistent/tavolen").error().rfind("cannot find the installed program", 0), 0u);
    tavolen::testing::TempDir dir;
    // A symlink in a temporary folder pointing into /usr/bin is also refused, and
    // replace_executable leaves the link itself in place.
    fs::create_symlink("/usr/bin/env", dir / "tavolen");
    EXPECT_EQ(check_replaceable(dir / "tavolen").error(), kPackageManagedText);
    EXPECT_FALSE(replace_executable(dir / "tavolen", bytes_of("x")));
    EXPECT_TRUE(fs::is_symlink(dir / "tavolen"));
}

TEST_F(UpdaterTest, OversizedPackageIsRefused) {
    const std::string huge(4096, 'x');
    offer("0.3.0", huge, keys.sign(huge));
    UpdaterSettings s;
    s.endpoint = server.url("/update.json");
    s.public_key = keys.public_key_base64();
    s.current_version = "0.2.11";
    s.executable = executable;
    s.ca_pem = server.ca_pem();
    // Caps the download at 1024 bytes against a 4096-byte package, so the size limit fails it
    // before any signature check.
    s.max_package_bytes = 1024;
    auto installed = Updater::create(s)->download_and_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "download of " + server.url("/tavolen-new") + " is larger than 1024 bytes");
    expect_untouched();
}

TEST_F(UpdaterTest, ServerOutsideTheTrustStoreIsRefused) {
    offer("0.3.0", new_program, keys.sign(new_program));
    UpdaterSettings s;
    s.endpoint = server.url("/update.json");
    s.public_key = keys.public_key_base64();
    s.current_version = "0.2.11";
    // Leaving ca_pem empty means the test CA is not trusted, so the TLS handshake fails and the
    // server records no request.
    s.executable = executable;  // no test CA: the system's trust store decides
    auto found = Updater::create(s)->check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().rfind("failed to download " + server.url("/update.json") + ": ", 0), 0u);
    EXPECT_EQ(server.hits("/update.json"), 0);
}

TEST(UpdaterSettingsTest, EndpointMustBeHttpsAndAKeyMustBeConfigured) {
    tavolen::testing::MinisignKeys keys;
    // Fields in declaration order: endpoint, public key, current version, executable, CA and size
    // cap.
    UpdaterSettings s{"http://updates.example/update.json", keys.public_key_base64(), "0.2.11", "/tmp/x", "", 1};
    EXPECT_EQ(Updater::create(s).error(),
              "the update endpoint must be an https address: http://updates.example/update.json");
    s.endpoint = "https://updates.example/update.json";
    s.public_key = "";
    // An empty key is reported as updates not being configured in the build.
    EXPECT_EQ(Updater::create(s).error(), "updates are not configured in this build: no update public key");
    s.public_key = "bm90IGEga2V5";
    // A string that is not a valid minisign key is refused as well.
    EXPECT_FALSE(Updater::create(s));
    s.public_key = keys.public_key_base64();
    auto u = Updater::create(s);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->current_version().to_string(), "0.2.11");
}

}  // namespace
}  // namespace tavolen_lib::updater
