#pragma once
// Opens a URL in the user's default application (the system browser for web
// addresses). Callers check the opener's scope before they get here.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual tavolen::Result<void, std::string> open_url(std::string_view url) = 0;
};

}  // namespace tavolen_lib::platform
