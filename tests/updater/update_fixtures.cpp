/*
 * Provides the run_program, base64 and minisign helpers, here reading and writing files through
 * read_file and write_file, plus an UpdateServer that answers from a route table. serve and
 * redirect fill the table under the mutex. The fallback installed by the constructor looks up each
 * request's path under the same mutex and answers 404 "not found" when nothing matches.
 */
#include "update_fixtures.hpp"

#include <glib.h>
#include <sodium.h>

#include <stdexcept>

#include "platform/glib_owned.hpp"
#include "support/file_bytes.hpp"

namespace tavolen::testing {
namespace {

void must_run(const std::vector<std::string>& argv) {
    if (run_program(argv) != 0) throw std::runtime_error("test helper failed: " + argv[0] + " " + argv[1]);
}

}  // namespace

int run_program(const std::vector<std::string>& argv, std::string* out) {
    std::vector<gchar*> args;
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    // captured is filled through glib::out only when stdout is being captured; otherwise the
    // child's stdout goes to /dev/null.
    tavolen_lib::glib::String captured;
    gint status = 0;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                          (out ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
    bool ok =
        g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr,
                     out ? static_cast<gchar**>(tavolen_lib::glib::out(captured)) : nullptr, nullptr, &status, nullptr);
    if (out) *out = captured ? captured.get() : "";
    if (!ok) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string base64(const std::string& data) {
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

MinisignKeys::MinisignKeys() {
    must_run({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
}

std::string MinisignKeys::public_key_file_text() const { return read_file(dir_ / "key.pub"); }

std::string MinisignKeys::public_key_base64() const { return base64(public_key_file_text()); }

std::string MinisignKeys::sign(const std::string& data, bool legacy) const {
    auto file = dir_ / "payload";
    write_file(file, data);
    std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                     "-x", (dir_ / "payload.minisig").string(), "-t", "tavolen test package"};
    if (legacy) argv.push_back("-l");
    must_run(argv);
    return read_file(dir_ / "payload.minisig");
}

UpdateServer::UpdateServer() {
    // The fallback holds its own copies of the mu_ and routes_ handles, so it reads the same table
    // that serve and redirect write. The matching Reply is returned as a copy taken while the lock
    // is held.
    server_.set_fallback([mu = mu_, routes = routes_](const RecordedRequest& request) {
        std::lock_guard lock(*mu);
        auto it = routes->find(request.path);
        return it == routes->end() ? Reply::text(404, "not found") : it->second;
    });
}

// Stores the body as application/octet-stream with the given status, replacing any route already
// at path.
void UpdateServer::serve(const std::string& path, std::string body, int status) {
    std::lock_guard lock(*mu_);
    (*routes_)[path] = Reply::text(status, std::move(body), "application/octet-stream");
}

void UpdateServer::redirect(const std::string& path, const std::string& location) {
    // The reply is built before the lock is taken, so the lock covers only the store into the map.
    Reply reply = Reply::text(302, "");
    reply.headers.emplace_back("Location", location);
    std::lock_guard lock(*mu_);
    (*routes_)[path] = reply;
}

}  // namespace tavolen::testing
