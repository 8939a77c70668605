#pragma once
// A single HTTPS GET for the updater: certificates checked against the
// system's trust store, https only (redirects included), bounded size.

#include <cstddef>
#include <string>

#include "error/result.hpp"

namespace tavolen_lib::updater {

struct HttpsGetOptions {
    std::size_t max_bytes = 1024 * 1024;
    // PEM text of the CA to trust instead of the system's (for tests with their own CA).
    std::string ca_pem;
};

// The body of a 2xx answer.
tavolen::Result<std::string, std::string> https_get(const std::string& url, const HttpsGetOptions& options);

}  // namespace tavolen_lib::updater
