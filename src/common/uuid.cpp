/*
 * Formats libuuid's random bytes as 36 lowercase characters; the buffer adds one for the NUL.
 */
#include "common/uuid.hpp"

#include <uuid/uuid.h>

namespace tavolen {

std::string new_uuid_v4() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace tavolen
