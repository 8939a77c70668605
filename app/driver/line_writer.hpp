#pragma once
// Standard output of the driver: one JSON object per line, written whole from
// whichever thread has something to say.

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/json.hpp"

namespace tavolen_lib::driver {

class LineWriter {
public:
    void write(const Json& line) {
        std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
        text.push_back('\n');
        std::lock_guard lock(mu_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mu_;
};

}  // namespace tavolen_lib::driver
