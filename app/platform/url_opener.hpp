#pragma once
// Opens a URL in the user's default application (the system browser for web
// addresses), within the opener's scope (opener::in_scope): anything else is
// refused and nothing starts.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual tavolen::Result<void, std::string> open_url(std::string_view url) = 0;
};

// The desktop's handler for the URL's scheme, through GIO.
class GioUrlOpener final : public UrlOpener {
public:
    tavolen::Result<void, std::string> open_url(std::string_view url) override;
};

}  // namespace tavolen_lib::platform
