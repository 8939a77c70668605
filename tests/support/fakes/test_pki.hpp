#pragma once
// Certificates made at test time with the openssl tool: a CA and a server
// certificate it signs for 127.0.0.1 and localhost.

#include <string>

namespace tavolen::testing {

struct TestPki {
    std::string ca_pem;
    std::string server_cert_pem;
    std::string server_key_pem;

    // A new CA and server certificate (about 50 ms).
    static TestPki generate();
    // One set made on first use and kept for the process.
    static const TestPki& shared();
};

}  // namespace tavolen::testing
