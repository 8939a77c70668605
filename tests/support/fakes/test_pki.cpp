/*
 * Builds a throwaway PKI by running the openssl command-line tool in a temporary directory. It
 * first makes a self-signed P-256 CA. It then makes a server key and request, and signs a server
 * certificate with that CA using the extensions written to ext.cnf. The three PEM texts are read
 * back into a TestPki before the directory is removed, and shared() calls generate() once per
 * process.
 */
#include "support/fakes/test_pki.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

// Output is thrown away, so the only failure signal is a nonzero exit status, which becomes an
// exception carrying the command line.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("test PKI: command failed: " + command);
}

}  // namespace

TestPki TestPki::generate() {
    TempDir dir;
    const std::string d = dir.path().string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.pem -days 2" +
        " -subj /CN=Tavolen-Test-CA -addext basicConstraints=critical,CA:TRUE" +
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=127.0.0.1");
    {
        // The inner scope closes the stream, so ext.cnf is flushed to disk before the openssl x509
        // step reads it.
        std::ofstream ext(dir / "ext.cnf");
        ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
               "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n";
    }
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial" +
        " -out " + d + "/server.pem -days 2 -extfile " + d + "/ext.cnf");
    // The files are read while dir is still alive; its destructor deletes them when this returns.
    return TestPki{read_file(dir / "ca.pem"), read_file(dir / "server.pem"), read_file(dir / "server.key")};
}

const TestPki& TestPki::shared() {
    // The object is heap-allocated and never deleted, so the returned reference stays valid during
    // static destruction. The function-local static is initialised only once, even when first
    // calls race.
    static const TestPki* pki = new TestPki(generate());
    return *pki;
}

}  // namespace tavolen::testing
